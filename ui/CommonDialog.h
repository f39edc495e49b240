#pragma once
// API agreed between the folder dialog and the main window (implementer may extend).
#include "platform/component.h"

namespace hv {

// Base of the program's dialogs: a non-visual component with an owner and Execute().
class TCommonDialog : public TComponent {
public:
  explicit TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
  virtual bool Execute() = 0;
};

}  // namespace hv
