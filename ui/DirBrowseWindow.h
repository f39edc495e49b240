#pragma once
// The folder dialog's window: the title, the status line (when asked for), the tree of the
// namespace, "Make New Folder" (new style only), OK and Cancel. It knows nothing of the
// component; it raises the request's callback on opening and on each selection change
// and obeys what the callback asks through TBrowseTarget. Window thread only.
#include <QDialog>

#include "ui/DirBrowseModel.h"
#include "ui/DirBrowseRequest.h"

class QAction;
class QLabel;
class QPushButton;
class QTreeView;

namespace hv {

class TDirBrowseWindow : public QDialog, public TBrowseTarget {
  Q_OBJECT
public:
  // No parent: the dialog belongs to the application, not to any of its windows.
  explicit TDirBrowseWindow(TBrowseInfo info);
  ~TDirBrowseWindow() override;

  bool SetSelection(const std::string& path) override;
  void EnableOK(bool enable) override;
  bool OKEnabled() const override;
  void SetStatusText(const std::string& text) override;
  TWindowRect WindowRect() const override;
  void MoveWindow(int left, int top) override;

  // The item OK would confirm; nullptr when nothing is selected.
  const TBrowseItem* Selected() const;

  // Whether the dialogs show the names beginning with "." (Ctrl+H or the tree's context
  // menu). The choice is the program's, not one window's: it lasts for the program's run,
  // as in the desktop's own file dialogs, and is the one state kept between dialogs.
  static bool ShowHidden();
  static void SetShowHidden(bool show);

protected:
  void showEvent(QShowEvent* event) override;

private:
  void BuildLayout();
  void Initialize();
  void SelectionChanged(const QModelIndex& current);
  void MakeNewFolderClick();
  void ShowHiddenToggled(bool show);

  TBrowseInfo FInfo;
  TDirBrowseModel* FModel = nullptr;
  QLabel* FTitleLabel = nullptr;
  QLabel* FStatusLabel = nullptr;
  QTreeView* FTree = nullptr;
  QPushButton* FNewFolderButton = nullptr;
  QPushButton* FOkButton = nullptr;
  QPushButton* FCancelButton = nullptr;
  QAction* FShowHiddenAction = nullptr;
  bool FInitialized = false;
  bool FSelChangedSent = false;
};

}  // namespace hv
