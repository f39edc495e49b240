/*
 * Holds the tree behind the folder dialog and serves it to a Qt view. A network or printer tree is
 * built by the constructor, while a folder is read from disk when the view fetches it or a path
 * lookup or new folder needs it. Each index carries a raw pointer to its item; items are owned by
 * unique_ptr, so that pointer survives when siblings are added or removed. After a child list
 * changes, Renumber must restore Parent and Row before Qt is told the change is complete, because
 * indexes are made from them.
 */
#include "ui/DirBrowseModel.h"

#include <QFile>
#include <QIcon>
#include <algorithm>
#include <map>

#include "platform/posix/dirstream.h"
#include "platform/posix/foldernames.h"

namespace hv {

namespace {

// Bounds the search for a free name in MakeFolder; the last one tried is "New Folder (1000)".
constexpr int kMaxNewFolderTries = 1000;

// Expects a folder without a trailing slash, except for the root itself: "/" and "etc" give
// "/etc", "/home" and "docs" give "/home/docs".
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Guards renames and path lookups. A slash would reach into another folder, and "." or ".." would
// stand for the folder itself or its parent, so one item would no longer match one entry.
bool ValidEntryName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// What an entry of a listed folder shows as, following a symbolic link to its target.
enum class TEntryKind : uint8_t { Skip, Folder, File };

TEntryKind KindOf(TEntryType type, bool showFiles) {
  if (type == TEntryType::Folder) return TEntryKind::Folder;
  if (showFiles && type == TEntryType::File) return TEntryKind::File;
  return TEntryKind::Skip;
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Calls take(name, kind) for each entry of the folder that the tree lists until take
// returns false. Hidden names are left out unless showHidden (FindPath adds one when it
// is asked for), before their type is looked up.
template <typename TTake>
void ForEachListable(const std::string& path, bool showFiles, bool showHidden, TTake take) {
  TDirStream dir(path);
  std::string name;
  while (dir.Next(name)) {
    if (IsHiddenName(name) && !showHidden) continue;
    const TEntryKind kind = KindOf(dir.Type(), showFiles);
    if (kind != TEntryKind::Skip && !take(name, kind)) return;
  }
}

bool HasListableEntry(const std::string& path, bool showFiles, bool showHidden) {
  bool found = false;
  // The assignment makes the callback return false, which ends the walk at the first entry that
  // counts; the rest of the folder is not read.
  ForEachListable(path, showFiles, showHidden, [&](const std::string&, TEntryKind) { return !(found = true); });
  return found;
}

std::unique_ptr<TBrowseItem> NewItem(TBrowseItemKind kind, const std::string& name, const std::string& path,
                                     const QString& display) {
  auto item = std::make_unique<TBrowseItem>();
  item->Kind = kind;
  item->Name = name;
  item->Path = path;
  item->Display = display;
  return item;
}

// Folders first, then files, each by name without regard to case.
bool SortsBefore(const TBrowseItem& a, const TBrowseItem& b) {
  if (a.Kind != b.Kind) return a.Kind == TBrowseItemKind::Folder;
  const int byName = a.Display.compare(b.Display, Qt::CaseInsensitive);
  // Names that differ only in case still need a fixed order, so the bytes decide: "Docs" comes
  // before "docs" because "D" is the smaller byte.
  return byName != 0 ? byName < 0 : a.Name < b.Name;
}

// Forgets what the unlisted folders below item were found to hold.
void ForgetProbes(const TBrowseItem& item) {
  item.Probed = TBrowseItem::TProbe::Unknown;
  for (const auto& child : item.Children) ForgetProbes(*child);
}

// Restores the links that IndexOf and parent() rely on. Without it, an item behind an inserted or
// removed row would give an index with its old row number.
void Renumber(TBrowseItem& item) {
  for (size_t i = 0; i < item.Children.size(); ++i) {
    item.Children[i]->Parent = &item;
    item.Children[i]->Row = static_cast<int>(i);
  }
}

// Paths are stored in full, so a renamed folder has to pass its new path down: when /a/x becomes
// /a/y, a listed child /a/x/c becomes /a/y/c. Children not yet listed need nothing, as List builds
// their paths from the new one.
void Repath(TBrowseItem& item, const std::string& path) {
  item.Path = path;
  for (auto& child : item.Children) Repath(*child, JoinPath(path, child->Name));
}

}  // namespace

// Each flag can only refuse, and the refusals add up. A computer has no path, so it passes
// BIF_BROWSEFORCOMPUTER alone but not together with BIF_RETURNONLYFSDIRS. With none of the four
// flags set, every item passes.
bool AllowedByFlags(uint32_t flags, const TBrowseItem& item) {
  if ((flags & BIF_RETURNONLYFSDIRS) && item.Path.empty()) return false;
  if ((flags & BIF_RETURNFSANCESTORS) && (item.Kind != TBrowseItemKind::Folder || item.Path.empty())) return false;
  if ((flags & BIF_BROWSEFORCOMPUTER) && item.Kind != TBrowseItemKind::Computer) return false;
  if ((flags & BIF_BROWSEFORPRINTER) && item.Kind != TBrowseItemKind::Printer) return false;
  return true;
}

TDirBrowseModel::TDirBrowseModel(TBrowseModelSetup setup, QObject* parent)
    : QAbstractItemModel(parent), FSetup(std::move(setup)) {
  // Each case has to set FTop, since the other methods use it without a null check. A file-system
  // top starts unlisted, so nothing is read from disk here.
  switch (FSetup.Root.Kind) {
    case TBrowseRootKind::FileSystem:
      FTop = NewItem(TBrowseItemKind::Folder, FSetup.Root.Path, FSetup.Root.Path, QFile::decodeName(FSetup.Root.Path.c_str()));
      break;
    case TBrowseRootKind::Network: BuildNetwork(); break;
    case TBrowseRootKind::Printers: BuildPrinters(); break;
  }
}

TDirBrowseModel::~TDirBrowseModel() = default;

void TDirBrowseModel::BuildNetwork() {
  FTop = NewItem(TBrowseItemKind::Network, "Network", {}, tr("Network"));
  // Complete once built, so hasChildren answers from Children alone.
  FTop->Listed = true;
  // The local host first, then the computers of the mount table in name order.
  std::map<std::string, std::vector<const TNetworkShare*>> byHost;
  for (const TNetworkShare& share : FSetup.Shares) byHost[share.Host].push_back(&share);
  std::vector<std::string> hosts;
  // The local host is listed even when nothing is mounted from it; the loop below skips it so that
  // it does not appear twice.
  if (!FSetup.LocalHost.empty()) hosts.push_back(FSetup.LocalHost);
  for (const auto& [host, shares] : byHost)
    if (host != FSetup.LocalHost) hosts.push_back(host);
  for (const std::string& host : hosts) {
    auto computer = NewItem(TBrowseItemKind::Computer, host, {}, QFile::decodeName(host.c_str()));
    // Set even when shares are left out, so that such a computer shows no expander.
    computer->Listed = true;
    if (FSetup.ListShares) {
      for (const TNetworkShare* share : byHost[host]) {
        const QString mountPoint = QFile::decodeName(share->MountPoint.c_str());
        // A share "/export" mounted on /mnt/data shows as "/export (/mnt/data)". Only the literal
        // goes through arg(), so a "%1" inside a share name stays as it is.
        const QString display = share->Share.empty() ? mountPoint
                              : QFile::decodeName(share->Share.c_str()) + QStringLiteral(" (%1)").arg(mountPoint);
        computer->Children.push_back(NewItem(TBrowseItemKind::Folder, share->Share, share->MountPoint, display));
      }
    }
    Renumber(*computer);
    FTop->Children.push_back(std::move(computer));
  }
  Renumber(*FTop);
}

void TDirBrowseModel::BuildPrinters() {
  FTop = NewItem(TBrowseItemKind::Printers, "Printers", {}, tr("Printers"));
  FTop->Listed = true;
  for (const std::string& name : FSetup.Printers)
    FTop->Children.push_back(NewItem(TBrowseItemKind::Printer, name, {}, QFile::decodeName(name.c_str())));
  Renumber(*FTop);
}

const TBrowseItem* TDirBrowseModel::Item(const QModelIndex& index) const { return Mutable(index); }

TBrowseItem* TDirBrowseModel::Mutable(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TBrowseItem*>(index.internalPointer()) : nullptr;
}

// The top item has no parent and keeps Row 0, which makes it the single row below the invalid
// index. A null item gives the invalid index, so callers can pass on a failed lookup unchecked.
QModelIndex TDirBrowseModel::IndexOf(const TBrowseItem* item) const {
  return item ? createIndex(item->Row, 0, const_cast<TBrowseItem*>(item)) : QModelIndex();
}

QModelIndex TDirBrowseModel::TopIndex() const { return IndexOf(FTop.get()); }

QModelIndex TDirBrowseModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const TBrowseItem* owner = Item(parent);
  if (!owner) return row == 0 ? TopIndex() : QModelIndex();
  if (row >= static_cast<int>(owner->Children.size())) return {};
  return IndexOf(owner->Children[row].get());
}

QModelIndex TDirBrowseModel::parent(const QModelIndex& child) const {
  const TBrowseItem* item = Item(child);
  return item ? IndexOf(item->Parent) : QModelIndex();
}

// The invalid index stands for the view's invisible root, whose one child is the top item. A
// folder not yet listed counts 0 rows here, though hasChildren may already report true for it.
int TDirBrowseModel::rowCount(const QModelIndex& parent) const {
  const TBrowseItem* item = Item(parent);
  return item ? static_cast<int>(item->Children.size()) : 1;
}

int TDirBrowseModel::columnCount(const QModelIndex&) const { return 1; }

// Decides whether the view draws an expander, without listing the folder. For an unlisted folder
// the disk is asked once and the answer kept in Probed, until SetShowHidden discards it.
bool TDirBrowseModel::hasChildren(const QModelIndex& parent) const {
  const TBrowseItem* item = Item(parent);
  if (!item) return true;
  if (item->Listed) return !item->Children.empty();
  if (item->Kind != TBrowseItemKind::Folder) return false;
  // A share's mount point may be slow to answer: offer to open it instead of asking.
  if (item->Parent && item->Parent->Kind == TBrowseItemKind::Computer) return true;
  if (item->Probed == TBrowseItem::TProbe::Unknown)
    item->Probed = HasListableEntry(item->Path, FSetup.ShowFiles, FSetup.ShowHidden) ? TBrowseItem::TProbe::Yes
                                                                                     : TBrowseItem::TProbe::No;
  return item->Probed == TBrowseItem::TProbe::Yes;
}

bool TDirBrowseModel::canFetchMore(const QModelIndex& parent) const {
  const TBrowseItem* item = Item(parent);
  return item && item->Kind == TBrowseItemKind::Folder && !item->Listed;
}

void TDirBrowseModel::fetchMore(const QModelIndex& parent) { List(Mutable(parent)); }

QIcon TDirBrowseModel::IconOf(const TBrowseItem& item) const {
  switch (item.Kind) {
    case TBrowseItemKind::Folder: return FIcons.icon(QAbstractFileIconProvider::Folder);
    case TBrowseItemKind::File: return FIcons.icon(QAbstractFileIconProvider::File);
    case TBrowseItemKind::Network: return FIcons.icon(QAbstractFileIconProvider::Network);
    case TBrowseItemKind::Computer: return FIcons.icon(QAbstractFileIconProvider::Computer);
    case TBrowseItemKind::Printers:
    case TBrowseItemKind::Printer:
      return QIcon::fromTheme(QStringLiteral("printer"), FIcons.icon(QAbstractFileIconProvider::Computer));
  }
  return {};
}

QVariant TDirBrowseModel::data(const QModelIndex& index, int role) const {
  const TBrowseItem* item = Item(index);
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return item->Display;
    case Qt::DecorationRole: return IconOf(*item);
    case Qt::ToolTipRole: return item->Path.empty() ? item->Display : QFile::decodeName(item->Path.c_str());
    default: return {};
  }
}

Qt::ItemFlags TDirBrowseModel::flags(const QModelIndex& index) const {
  const TBrowseItem* item = Item(index);
  if (!item) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only entries of a listed folder: the top and a share's mount point keep their names.
  if (FSetup.Renamable && item->Parent && item->Parent->Kind == TBrowseItemKind::Folder) result |= Qt::ItemIsEditable;
  return result;
}

bool TDirBrowseModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TBrowseItem* item = Mutable(index);
  // An invalid index has no flags, so past this test both the item and its parent exist.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const std::string name = QFile::encodeName(value.toString()).toStdString();
  if (!ValidEntryName(name)) return false;
  // An unchanged name counts as a success, without touching the disk or raising ItemRenamed.
  if (name == item->Name) return true;
  const std::string path = JoinPath(item->Parent->Path, name);
  // The disk comes first: when the rename fails, the item still carries its old name and path.
  if (!RenameNoReplace(item->Path, path)) return false;
  item->Name = name;
  item->Display = value.toString();
  Repath(*item, path);
  emit dataChanged(index, index);
  emit ItemRenamed(index);
  return true;
}

void TDirBrowseModel::List(TBrowseItem* item) {
  if (!item || item->Listed || item->Kind != TBrowseItemKind::Folder) return;
  // Set before reading, so a folder that yields nothing is not read again each time the view asks
  // for more.
  item->Listed = true;
  std::vector<std::unique_ptr<TBrowseItem>> children;
  ForEachListable(item->Path, FSetup.ShowFiles, FSetup.ShowHidden, [&](const std::string& name, TEntryKind kind) {
    const bool folder = kind == TEntryKind::Folder;
    children.push_back(NewItem(folder ? TBrowseItemKind::Folder : TBrowseItemKind::File, name,
                               JoinPath(item->Path, name), QFile::decodeName(name.c_str())));
    children.back()->Listed = !folder;
    return true;
  });
  std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return SortsBefore(*a, *b); });
  // An empty list needs its own way out, because beginInsertRows below would be given -1 as its
  // last row.
  if (children.empty()) {
    // The view drew an expander for the unlisted folder; tell it there is nothing below.
    const QModelIndex at = IndexOf(item);
    emit dataChanged(at, at);
    return;
  }
  beginInsertRows(IndexOf(item), 0, static_cast<int>(children.size()) - 1);
  item->Children = std::move(children);
  Renumber(*item);
  endInsertRows();
}

TBrowseItem* TDirBrowseModel::FindChild(TBrowseItem* item, const std::string& name) const {
  for (auto& child : item->Children)
    if (child->Name == name) return child.get();
  return nullptr;
}

// Adds one entry that the listing left out or that appeared later, or returns nullptr when it is
// missing or of a kind not shown. The folder must be listed already: a later List would replace
// Children and destroy the added item.
TBrowseItem* TDirBrowseModel::AddEntry(TBrowseItem* folder, const std::string& name) {
  const TEntryKind kind = KindOf(EntryTypeOf(JoinPath(folder->Path, name)), FSetup.ShowFiles);
  if (kind == TEntryKind::Skip) return nullptr;
  auto item = NewItem(kind == TEntryKind::Folder ? TBrowseItemKind::Folder : TBrowseItemKind::File, name,
                      JoinPath(folder->Path, name), QFile::decodeName(name.c_str()));
  item->Listed = kind == TEntryKind::File;
  const auto at = std::upper_bound(folder->Children.begin(), folder->Children.end(), item,
                                   [](const auto& a, const auto& b) { return SortsBefore(*a, *b); });
  const int row = static_cast<int>(at - folder->Children.begin());
  beginInsertRows(IndexOf(folder), row, row);
  TBrowseItem* added = folder->Children.insert(at, std::move(item))->get();
  // Has to come before endInsertRows, when the view starts asking for the new rows.
  Renumber(*folder);
  endInsertRows();
  return added;
}

// Walks down one name at a time, listing each folder on the way. For "a/b" the first round takes
// "a" and moves start to 2, the second takes "b" and ends the loop. An empty rel gives the item
// itself.
QModelIndex TDirBrowseModel::Descend(TBrowseItem* item, const std::string& rel) {
  size_t start = 0;
  while (start < rel.size()) {
    const size_t slash = rel.find('/', start);
    const std::string name = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    start = slash == std::string::npos ? rel.size() : slash + 1;
    if (!ValidEntryName(name) || item->Kind != TBrowseItemKind::Folder) return {};
    List(item);
    TBrowseItem* child = FindChild(item, name);
    // The type is checked here but not the hidden setting, so asking for a path such as
    // "/home/.config" brings the hidden entry into the tree.
    if (!child) child = AddEntry(item, name);
    if (!child) return {};
    item = child;
  }
  return IndexOf(item);
}

QModelIndex TDirBrowseModel::FindPath(const std::string& path) {
  // Computers and printers have no path, so they are matched by name before the text is tried as a
  // path.
  if (FTop->Kind != TBrowseItemKind::Folder) {
    for (auto& child : FTop->Children)
      if (child->Name == path) return IndexOf(child.get());
  }
  const std::string normal = NormalizePath(path);
  if (normal.empty()) return {};
  auto below = [&](TBrowseItem* folder) -> QModelIndex {
    if (normal == folder->Path) return IndexOf(folder);
    // The slash at the end keeps /home/ab from passing as something below /home/a.
    const std::string prefix = folder->Path == "/" ? "/" : folder->Path + "/";
    if (normal.compare(0, prefix.size(), prefix) != 0) return {};
    return Descend(folder, normal.substr(prefix.size()));
  };
  if (FTop->Kind == TBrowseItemKind::Folder) return below(FTop.get());
  // A share that does not lead to the path gives an invalid index, and the next one is tried.
  for (auto& computer : FTop->Children)
    for (auto& share : computer->Children)
      if (QModelIndex found = below(share.get()); found.isValid()) return found;
  return {};
}

QModelIndex TDirBrowseModel::MakeFolder(const QModelIndex& parent) {
  TBrowseItem* folder = Mutable(parent);
  if (!folder || folder->Kind != TBrowseItemKind::Folder || folder->Path.empty()) return {};
  // Listed before the folder is made, so that the new entry arrives as a single inserted row.
  List(folder);
  for (int n = 1; n <= kMaxNewFolderTries; ++n) {
    const std::string name = n == 1 ? "New Folder" : "New Folder (" + std::to_string(n) + ")";
    const TMakeFolderResult made = CreateFolder(JoinPath(folder->Path, name));
    if (made == TMakeFolderResult::Made) {
      // The tree may still hold an item of that name whose folder was deleted on disk since the
      // listing; it is reused instead of being doubled.
      TBrowseItem* item = FindChild(folder, name);
      return IndexOf(item ? item : AddEntry(folder, name));
    }
    // Failure ends the search, as another number would not help; any other result moves on to the
    // next name.
    if (made == TMakeFolderResult::Failed) return {};
  }
  return {};
}

void TDirBrowseModel::AddHidden(TBrowseItem* folder) {
  if (folder->Kind == TBrowseItemKind::Folder && folder->Listed && !folder->Path.empty()) {
    std::vector<std::string> names;
    ForEachListable(folder->Path, FSetup.ShowFiles, true, [&](const std::string& name, TEntryKind) {
      if (IsHiddenName(name) && !FindChild(folder, name)) names.push_back(name);
      return true;
    });
    // Only the folders listed before: the ones added now are listed when opened.
    std::vector<TBrowseItem*> listed;
    // The pointers stay good while AddEntry grows the vector, since only the unique_ptrs move and
    // not the items.
    for (auto& child : folder->Children) listed.push_back(child.get());
    for (const std::string& name : names) AddEntry(folder, name);
    for (TBrowseItem* child : listed) AddHidden(child);
    return;
  }
  for (auto& child : folder->Children) AddHidden(child.get());
}

void TDirBrowseModel::RemoveHidden(TBrowseItem* folder, const TBrowseItem* keep) {
  // Climbs from keep to the top, so keep and its ancestors stay. With a null keep nothing is
  // spared.
  const auto onTheWay = [keep](const TBrowseItem* item) {
    for (const TBrowseItem* up = keep; up; up = up->Parent)
      if (up == item) return true;
    return false;
  };
  // The items of a network or printer tree have no file-system names to hide.
  const bool entries = folder->Kind == TBrowseItemKind::Folder && !folder->Path.empty();
  // Runs from the last row to the first, so that an erased row does not shift those still to be
  // visited.
  for (size_t row = folder->Children.size(); row-- > 0;) {
    TBrowseItem* child = folder->Children[row].get();
    if (entries && IsHiddenName(child->Name) && !onTheWay(child)) {
      beginRemoveRows(IndexOf(folder), static_cast<int>(row), static_cast<int>(row));
      folder->Children.erase(folder->Children.begin() + static_cast<std::ptrdiff_t>(row));
      Renumber(*folder);
      endRemoveRows();
    } else {
      RemoveHidden(child, keep);
    }
  }
}

void TDirBrowseModel::SetShowHidden(bool show, const QModelIndex& keep) {
  if (show == FSetup.ShowHidden) return;
  FSetup.ShowHidden = show;
  if (show) AddHidden(FTop.get());
  else RemoveHidden(FTop.get(), Item(keep));
  // Whether a folder not yet opened has anything to show may have changed with it; the
  // view asks again for every expander after a layout change.
  ForgetProbes(*FTop);
  emit layoutAboutToBeChanged();
  emit layoutChanged();
}

}  // namespace hv
