#pragma once
// API agreed between the folder dialog and the main window. The dialog's implementer may
// add members; the ones below are relied on by the main window and its tests.
#include <cstdint>
#include <functional>
#include <string>

#include "ui/CommonDialog.h"
#include "ui/DirBrowseRequest.h"
#include "ui/DirBrowseTypes.h"

class QDialog;

namespace hv {

class TDirBrowseWindow;

class TDirBrowseDialog;
using TBDSelectEvent = std::function<void(TDirBrowseDialog* Sender, const std::string& selitem, std::string& stext, bool& valid)>;

// Lets the user pick a folder (or, by option, a file, a computer or a printer) in a
// modal dialog. Window thread only.
//
// Each Execute() builds the request afresh from the properties: the flags, the root of
// the tree (StartFlag's folder, the network, the printers or StartDir), the title and the
// callback. The callback is bound to this instance at construction; the window calls it
// on opening (StartDir is selected, then the window centred when Centered) and on each
// selection change (OnItemSelect decides OK and the status text). The inherited Ctl3D,
// HelpContext, OnClose and OnShow have no effect here.
class TDirBrowseDialog : public TCommonDialog {
public:
  explicit TDirBrowseDialog(TComponent* AOwner);
  ~TDirBrowseDialog() override;

  // Shows the dialog modally; true when an item was chosen (then in DirName()).
  bool Execute() override;

  // Properties (each reads and writes its field).
  const std::string& Title() const;            void SetTitle(const std::string&);
  const TPathName& StartDir() const;           void SetStartDir(const TPathName&);
  bool StatusMsg() const;                      void SetStatusMsg(bool);
  const TPathName& DirName() const;            void SetDirName(const TPathName&);
  TBDirFlag UserFlag() const;                  void SetUserFlag(TBDirFlag);
  TBStartFlag StartFlag() const;               void SetStartFlag(TBStartFlag);
  bool NewStyle() const;                       void SetNewStyle(bool);
  bool Centered() const;                       void SetCentered(bool);
  bool FSAncestors() const;                    void SetFSAncestors(bool);
  bool BelowDomain() const;                    void SetBelowDomain(bool);
  bool RootDir() const;                        void SetRootDir(bool);
  TBDSelectEvent OnItemSelect;

  // The dialog while Execute() shows it, else nullptr (for tests and screenshots). Its
  // object name is "DirBrowseDialog"; its OK and Cancel buttons are named "okButton" and
  // "cancelButton".
  QDialog* OpenDialog() const;
  // While Execute() shows the dialog: selects the item of that file-system path in its
  // tree, as a click would (raising OnItemSelect); false when the path is not in the tree.
  // Below the network or the printers, a computer or printer is selected by its name.
  bool SelectPath(const std::string& path);

  // The flags and the root built by the last Execute().
  uint32_t Flags() const;
  const TBrowseRoot& Root() const;

private:
  int BrowseCallback(TBrowseTarget& wnd, TBrowseMessage msg, const std::string& value, const std::string& data);

  TBrowseInfo FBrowseInfo;
  uint32_t FFlags = 0;
  std::string FTitleValue;
  TPathName FDirNameValue;
  TPathName FStartDirValue;
  TBDirFlag FUserFlagValue = TBDirFlag::bifBrowseFolders;
  TBStartFlag FStartFlagValue = TBStartFlag::ciNone;
  bool FStatusMsgValue = false;
  bool FNewStyleValue = false;
  bool FCenteredValue = false;
  bool FFSAncestorsValue = false;
  bool FBelowDomainValue = false;
  bool FRootDirValue = false;
  TBrowseCallback FCallbackThunk;
  TDirBrowseWindow* FOpenWindow = nullptr;
};

}  // namespace hv
