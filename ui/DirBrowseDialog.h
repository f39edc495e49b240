#pragma once
// API agreed between the folder dialog and the main window. The dialog's implementer may
// add members; the ones below are relied on by the main window and its tests.
#include <cstdint>
#include <functional>
#include <string>

#include "ui/CommonDialog.h"

class QDialog;

namespace hv {

using TPathName = std::string;  // at most 255 bytes

enum class TBDirFlag : uint8_t { bifBrowseFolders, bifBrowseFiles, bifBrowseComputer, bifBrowsePrinter };

enum class TBStartFlag : uint8_t {
  ciNone, ciRecycleBin, ciControlPanel, ciDesktopDirectory, ciMyComputer, ciFonts, ciNetHood,
  ciMyDocuments, ciPrograms, ciRecent, ciSendTo, ciStartMenu, ciStartup, ciTemplates, ciAppdata,
  ciFavorites, ciHistory, ciInternetCache, ciLocalAppData, ciMyPictures, ciSystem, ciWindows,
  ciAdminTools, ciCommonAdminTools, ciCommonAppData, ciCookies, ciProgramFiles, ciCommonProgramFiles,
};

class TDirBrowseDialog;
using TBDSelectEvent = std::function<void(TDirBrowseDialog* Sender, const std::string& selitem, std::string& stext, bool& valid)>;

// Lets the user pick a folder (or, by option, a file, a computer or a printer) in a
// modal dialog. Window thread only.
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
  bool SelectPath(const std::string& path);
};

}  // namespace hv
