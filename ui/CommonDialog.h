#pragma once
// API agreed between the folder dialog and the main window (implementer may extend).
#include <functional>

#include "base/component.h"

namespace hv {

// Base of the program's dialogs: a non-visual component with an owner and Execute().
// Ctl3D, HelpContext, OnClose and OnShow are kept so that every dialog carries them; a
// dialog that shows a window of its own decides whether it honours them (the folder
// dialog does not). Window thread only.
class TCommonDialog : public TComponent {
public:
  explicit TCommonDialog(TComponent* AOwner);
  ~TCommonDialog() override;
  virtual bool Execute() = 0;

  bool Ctl3D() const;             void SetCtl3D(bool);
  int HelpContext() const;        void SetHelpContext(int);
  std::function<void(TCommonDialog* Sender)> OnClose;
  std::function<void(TCommonDialog* Sender)> OnShow;

private:
  bool FCtl3D = true;
  int FHelpContext = 0;
};

}  // namespace hv
