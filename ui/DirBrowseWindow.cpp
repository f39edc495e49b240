#include "ui/DirBrowseWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace hv {

namespace {

constexpr QSize kClassicSize{340, 400};
constexpr QSize kNewStyleSize{380, 440};
constexpr QSize kNewStyleMinimum{300, 320};

// Window thread only, like every dialog of the program.
bool gShowHiddenThisRun = false;

// The tree of folders. Its one column is as wide as the widest name, so every item is
// that wide, and bringing an item into view would scroll sideways until the tree's lines
// and the levels above it are out of sight. Sideways it scrolls only as far as the
// item's start needs, keeping a level before it in view.
class TFolderTree : public QTreeView {
public:
  using QTreeView::QTreeView;

  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override {
    QTreeView::scrollTo(index, hint);
    if (!index.isValid()) return;
    QScrollBar* sideways = horizontalScrollBar();
    const int start = visualRect(index).left() + sideways->value();
    const int room = viewport()->width() * 2 / 3;
    sideways->setValue(start <= room ? 0 : start - indentation() - room / 4);
  }
};

TBrowseModelSetup ModelSetupFor(const TBrowseInfo& info) {
  TBrowseModelSetup setup;
  setup.Root = info.Root;
  setup.ShowFiles = (info.Flags & BIF_BROWSEINCLUDEFILES) != 0;
  setup.ListShares = (info.Flags & BIF_DONTGOBELOWDOMAIN) == 0;
  setup.Renamable = (info.Flags & BIF_NEWDIALOGSTYLE) != 0;
  setup.ShowHidden = TDirBrowseWindow::ShowHidden();
  if (info.Root.Kind == TBrowseRootKind::Network) {
    setup.Shares = ReadNetworkMounts();
    setup.LocalHost = LocalHostName();
  }
  if (info.Root.Kind == TBrowseRootKind::Printers) setup.Printers = ReadPrinters();
  return setup;
}

QString CaptionFor(const TBrowseRoot& root) {
  switch (root.Kind) {
    case TBrowseRootKind::Network: return TDirBrowseWindow::tr("Browse for Computer");
    case TBrowseRootKind::Printers: return TDirBrowseWindow::tr("Browse for Printer");
    case TBrowseRootKind::FileSystem: break;
  }
  return TDirBrowseWindow::tr("Browse for Folder");
}

}  // namespace

TDirBrowseWindow::TDirBrowseWindow(TBrowseInfo info) : QDialog(nullptr), FInfo(std::move(info)) {
  setObjectName(QStringLiteral("DirBrowseDialog"));
  setWindowTitle(CaptionFor(FInfo.Root));
  setWindowModality(Qt::ApplicationModal);
  FModel = new TDirBrowseModel(ModelSetupFor(FInfo), this);
  BuildLayout();
  const bool newStyle = (FInfo.Flags & BIF_NEWDIALOGSTYLE) != 0;
  if (newStyle) {
    setSizeGripEnabled(true);
    setMinimumSize(kNewStyleMinimum);
    resize(kNewStyleSize);
  } else {
    setFixedSize(kClassicSize);
  }
  const QModelIndex top = FModel->TopIndex();
  FTree->setCurrentIndex(top);
  FTree->expand(top);
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { SelectionChanged(current); });
  connect(FModel, &TDirBrowseModel::ItemRenamed, this, [this](const QModelIndex& index) {
    if (index == FTree->currentIndex()) SelectionChanged(index);
  });
}

TDirBrowseWindow::~TDirBrowseWindow() = default;

void TDirBrowseWindow::BuildLayout() {
  FTitleLabel = new QLabel(QString::fromLocal8Bit(FInfo.Title.c_str()), this);
  FTitleLabel->setObjectName(QStringLiteral("titleLabel"));
  FTitleLabel->setWordWrap(true);
  FTitleLabel->setVisible(!FInfo.Title.empty());

  FStatusLabel = new QLabel(this);
  FStatusLabel->setObjectName(QStringLiteral("statusLabel"));
  FStatusLabel->setWordWrap(true);
  FStatusLabel->setVisible((FInfo.Flags & BIF_STATUSTEXT) != 0);

  FTree = new TFolderTree(this);
  FTree->setObjectName(QStringLiteral("folderTree"));
  FTree->setModel(FModel);
  FTree->setHeaderHidden(true);
  FTree->setUniformRowHeights(true);
  FTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FTree->setEditTriggers((FInfo.Flags & BIF_NEWDIALOGSTYLE) ? QAbstractItemView::EditKeyPressed
                                                            : QAbstractItemView::NoEditTriggers);
  // The one column is as wide as its widest name, so a long name scrolls instead of
  // being cut at the tree's edge.
  FTree->header()->setStretchLastSection(false);
  FTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  FTree->setTextElideMode(Qt::ElideNone);
  FTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  FShowHiddenAction = new QAction(tr("Show Hidden Folders"), FTree);
  FShowHiddenAction->setObjectName(QStringLiteral("showHiddenAction"));
  FShowHiddenAction->setCheckable(true);
  FShowHiddenAction->setChecked(ShowHidden());
  FShowHiddenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  FShowHiddenAction->setShortcutContext(Qt::WindowShortcut);
  connect(FShowHiddenAction, &QAction::toggled, this, [this](bool show) { ShowHiddenToggled(show); });
  FTree->addAction(FShowHiddenAction);
  FTree->setContextMenuPolicy(Qt::ActionsContextMenu);

  FNewFolderButton = new QPushButton(tr("&Make New Folder"), this);
  FNewFolderButton->setObjectName(QStringLiteral("newFolderButton"));
  FNewFolderButton->setAutoDefault(false);
  FNewFolderButton->setVisible((FInfo.Flags & BIF_NEWDIALOGSTYLE) != 0);
  FOkButton = new QPushButton(tr("OK"), this);
  FOkButton->setObjectName(QStringLiteral("okButton"));
  FOkButton->setDefault(true);
  FCancelButton = new QPushButton(tr("Cancel"), this);
  FCancelButton->setObjectName(QStringLiteral("cancelButton"));
  FCancelButton->setAutoDefault(false);
  connect(FOkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(FNewFolderButton, &QPushButton::clicked, this, [this] { MakeNewFolderClick(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FNewFolderButton);
  buttons->addStretch(1);
  buttons->addWidget(FOkButton);
  buttons->addWidget(FCancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FTitleLabel);
  layout->addWidget(FStatusLabel);
  layout->addWidget(FTree, 1);
  layout->addLayout(buttons);
}

void TDirBrowseWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FInitialized || event->spontaneous()) return;
  FInitialized = true;
  Initialize();
}

// Runs while the window is being shown and before its event loop starts, so the start
// folder is selected and the window placed before anything else can reach it.
void TDirBrowseWindow::Initialize() {
  if (FInfo.Callback) FInfo.Callback(*this, TBrowseMessage::BFFM_INITIALIZED, {}, FInfo.Data);
  // The first selection counts as a change even when the start folder did not move it.
  if (!FSelChangedSent) SelectionChanged(FTree->currentIndex());
  // The tree has its final size only once the window is up: bring the selection to the middle then.
  QTimer::singleShot(0, this, [this] { FTree->scrollTo(FTree->currentIndex(), QAbstractItemView::PositionAtCenter); });
}

void TDirBrowseWindow::SelectionChanged(const QModelIndex& current) {
  FSelChangedSent = true;
  const TBrowseItem* item = FModel->Item(current);
  FOkButton->setEnabled(item && AllowedByFlags(FInfo.Flags, *item));
  FNewFolderButton->setEnabled(item && item->Kind == TBrowseItemKind::Folder && !item->Path.empty());
  if (FInfo.Callback) FInfo.Callback(*this, TBrowseMessage::BFFM_SELCHANGED, item ? item->Path : std::string(), FInfo.Data);
}

void TDirBrowseWindow::MakeNewFolderClick() {
  const QModelIndex made = FModel->MakeFolder(FTree->currentIndex());
  if (!made.isValid()) {
    QMessageBox::warning(this, windowTitle(), tr("A new folder cannot be made here."));
    return;
  }
  FTree->expand(made.parent());
  FTree->setCurrentIndex(made);
  FTree->scrollTo(made);
  FTree->edit(made);
}

bool TDirBrowseWindow::SetSelection(const std::string& path) {
  const QModelIndex found = FModel->FindPath(path);
  if (!found.isValid()) return false;
  for (QModelIndex up = found.parent(); up.isValid(); up = up.parent()) FTree->expand(up);
  // Open, so that typing the start of a name finds the folders inside.
  FTree->expand(found);
  FTree->setCurrentIndex(found);
  FTree->scrollTo(found);
  return true;
}

bool TDirBrowseWindow::ShowHidden() { return gShowHiddenThisRun; }

void TDirBrowseWindow::SetShowHidden(bool show) { gShowHiddenThisRun = show; }

void TDirBrowseWindow::ShowHiddenToggled(bool show) {
  SetShowHidden(show);
  FModel->SetShowHidden(show, FTree->currentIndex());
  FTree->scrollTo(FTree->currentIndex());
}

void TDirBrowseWindow::EnableOK(bool enable) { FOkButton->setEnabled(enable); }

bool TDirBrowseWindow::OKEnabled() const { return FOkButton->isEnabled(); }

void TDirBrowseWindow::SetStatusText(const std::string& text) { FStatusLabel->setText(QString::fromLocal8Bit(text.c_str())); }

TWindowRect TDirBrowseWindow::WindowRect() const {
  const QRect frame = frameGeometry();
  return {frame.left(), frame.top(), frame.width(), frame.height()};
}

void TDirBrowseWindow::MoveWindow(int left, int top) {
  move(left, top);
  update();
}

const TBrowseItem* TDirBrowseWindow::Selected() const { return FModel->Item(FTree->currentIndex()); }

}  // namespace hv
