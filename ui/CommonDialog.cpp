/*
 * Stores the settings that dialogs have in common; the setters only record a value, and nothing
 * here acts on it.
 */
#include "ui/CommonDialog.h"

namespace hv {

TCommonDialog::TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}

TCommonDialog::~TCommonDialog() = default;

bool TCommonDialog::Ctl3D() const { return FCtl3D; }
void TCommonDialog::SetCtl3D(bool value) { FCtl3D = value; }
int TCommonDialog::HelpContext() const { return FHelpContext; }
void TCommonDialog::SetHelpContext(int value) { FHelpContext = value; }

}  // namespace hv
