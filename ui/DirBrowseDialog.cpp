#include "ui/DirBrowseDialog.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include "ui/DirBrowseWindow.h"

namespace hv {

TDirBrowseDialog::TDirBrowseDialog(TComponent* AOwner)
    : TCommonDialog(AOwner),
      FCallbackThunk([this](TBrowseTarget& wnd, TBrowseMessage msg, const std::string& value, const std::string& data) {
        return BrowseCallback(wnd, msg, value, data);
      }) {}

TDirBrowseDialog::~TDirBrowseDialog() = default;

bool TDirBrowseDialog::Execute() {
  FBrowseInfo = {};
  TBrowseOptions options;
  options.UserFlag = FUserFlagValue;
  options.StartFlag = FStartFlagValue;
  options.StatusMsg = FStatusMsgValue;
  options.NewStyle = FNewStyleValue;
  options.BelowDomain = FBelowDomainValue;
  options.FSAncestors = FFSAncestorsValue;
  options.RootDir = FRootDirValue;
  options.StartDir = FStartDirValue;
  const TBrowseRequest request = BuildBrowseRequest(options);
  FFlags = request.Flags;
  FBrowseInfo.Title = FTitleValue;
  FBrowseInfo.Flags = FFlags;
  FBrowseInfo.Root = request.Root;
  FBrowseInfo.Callback = FCallbackThunk;
  FBrowseInfo.Data = FStartDirValue;

  TDirBrowseWindow window(FBrowseInfo);
  // Cleared on every way out, so OpenDialog() never hands out a dead window.
  struct TOpenGuard {
    TDirBrowseWindow*& Slot;
    ~TOpenGuard() { Slot = nullptr; }
  } guard{FOpenWindow};
  FOpenWindow = &window;
  const bool accepted = window.exec() == QDialog::Accepted;
  const TBrowseItem* chosen = window.Selected();
  if (!accepted || !chosen) return false;
  // An item without a file-system path (a computer, a printer) is returned by its name.
  FDirNameValue = CutPathName(chosen->Path.empty() ? chosen->Name : chosen->Path);
  return true;
}

int TDirBrowseDialog::BrowseCallback(TBrowseTarget& wnd, TBrowseMessage msg, const std::string& value,
                                     const std::string& data) {
  switch (msg) {
    case TBrowseMessage::BFFM_INITIALIZED:
      // Without a start folder the selection would stay at the top, which here is the
      // whole system rather than the user's own folder: a first OK must not mean that.
      // Where the tree does not hold the home folder, the top stays selected.
      wnd.SetSelection(data.empty() ? QFile::encodeName(QDir::homePath()).toStdString() : data);
      if (FCenteredValue) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
          const QRect area = screen->geometry();
          const TWindowRect frame = wnd.WindowRect();
          const TScreenPoint at = CenteredOrigin(area.width(), area.height(), frame.Width, frame.Height);
          wnd.MoveWindow(at.Left, at.Top);
        }
      }
      break;
    case TBrowseMessage::BFFM_SELCHANGED: {
      if (!OnItemSelect) break;
      std::string stext;
      // Starts as the flags left OK, so a handler that only sets a text changes nothing else.
      bool valid = wnd.OKEnabled();
      OnItemSelect(this, value, stext, valid);
      wnd.EnableOK(valid);
      wnd.SetStatusText(stext);
      break;
    }
  }
  return 0;
}

QDialog* TDirBrowseDialog::OpenDialog() const { return FOpenWindow; }

bool TDirBrowseDialog::SelectPath(const std::string& path) { return FOpenWindow && FOpenWindow->SetSelection(path); }

uint32_t TDirBrowseDialog::Flags() const { return FFlags; }
const TBrowseRoot& TDirBrowseDialog::Root() const { return FBrowseInfo.Root; }

const std::string& TDirBrowseDialog::Title() const { return FTitleValue; }
void TDirBrowseDialog::SetTitle(const std::string& value) { FTitleValue = value; }
const TPathName& TDirBrowseDialog::StartDir() const { return FStartDirValue; }
void TDirBrowseDialog::SetStartDir(const TPathName& value) { FStartDirValue = CutPathName(value); }
bool TDirBrowseDialog::StatusMsg() const { return FStatusMsgValue; }
void TDirBrowseDialog::SetStatusMsg(bool value) { FStatusMsgValue = value; }
const TPathName& TDirBrowseDialog::DirName() const { return FDirNameValue; }
void TDirBrowseDialog::SetDirName(const TPathName& value) { FDirNameValue = CutPathName(value); }
TBDirFlag TDirBrowseDialog::UserFlag() const { return FUserFlagValue; }
void TDirBrowseDialog::SetUserFlag(TBDirFlag value) { FUserFlagValue = value; }
TBStartFlag TDirBrowseDialog::StartFlag() const { return FStartFlagValue; }
void TDirBrowseDialog::SetStartFlag(TBStartFlag value) { FStartFlagValue = value; }
bool TDirBrowseDialog::NewStyle() const { return FNewStyleValue; }
void TDirBrowseDialog::SetNewStyle(bool value) { FNewStyleValue = value; }
bool TDirBrowseDialog::Centered() const { return FCenteredValue; }
void TDirBrowseDialog::SetCentered(bool value) { FCenteredValue = value; }
bool TDirBrowseDialog::FSAncestors() const { return FFSAncestorsValue; }
void TDirBrowseDialog::SetFSAncestors(bool value) { FFSAncestorsValue = value; }
bool TDirBrowseDialog::BelowDomain() const { return FBelowDomainValue; }
void TDirBrowseDialog::SetBelowDomain(bool value) { FBelowDomainValue = value; }
bool TDirBrowseDialog::RootDir() const { return FRootDirValue; }
void TDirBrowseDialog::SetRootDir(bool value) { FRootDirValue = value; }

}  // namespace hv
