#pragma once
// The namespace shown by the folder dialog: a tree model over the file system below a root
// folder, or over the network's computers (with their mounted shares) or the printers.
// Folders are listed on demand and paths are kept as bytes, so a name that is not valid
// UTF-8 comes back exactly. Window thread only.
#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <memory>
#include <string>
#include <vector>

#include "ui/DirBrowseNetwork.h"
#include "ui/DirBrowseRequest.h"

namespace hv {

enum class TBrowseItemKind : uint8_t { Folder, File, Network, Computer, Printers, Printer };

// One node of the tree. Network, Computer, Printers and Printer nodes have no path.
struct TBrowseItem {
  TBrowseItemKind Kind = TBrowseItemKind::Folder;
  std::string Name;  // entry name, computer or printer name (bytes)
  std::string Path;  // file-system path (bytes), empty when the item has none
  QString Display;
  TBrowseItem* Parent = nullptr;
  int Row = 0;
  bool Listed = false;
  // Whether an unlisted folder has anything to list, looked up once when the view asks.
  enum class TProbe : uint8_t { Unknown, Yes, No };
  mutable TProbe Probed = TProbe::Unknown;
  std::vector<std::unique_ptr<TBrowseItem>> Children;
};

struct TBrowseModelSetup {
  TBrowseRoot Root;
  bool ShowFiles = false;   // files are listed beside folders
  bool ListShares = true;   // computers show the shares mounted from them
  bool Renamable = false;   // items below the top may be renamed in place
  bool ShowHidden = false;  // names beginning with "." are listed
  std::vector<TNetworkShare> Shares;
  std::string LocalHost;
  std::vector<std::string> Printers;
};

// Whether the BIF flags let OK confirm the item (before any selection handler speaks).
bool AllowedByFlags(uint32_t flags, const TBrowseItem& item);

class TDirBrowseModel : public QAbstractItemModel {
  Q_OBJECT
public:
  explicit TDirBrowseModel(TBrowseModelSetup setup, QObject* parent = nullptr);
  ~TDirBrowseModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // nullptr for an invalid index.
  const TBrowseItem* Item(const QModelIndex& index) const;
  QModelIndex TopIndex() const;
  // The item of that file-system path, or (below the network or the printers) of that
  // computer or printer name; invalid when it is not in the tree. Folders on the way are
  // listed now, and a hidden or newly made entry is added when it exists.
  QModelIndex FindPath(const std::string& path);
  // Makes the folder "New Folder" (or "New Folder (2)", ...) in the folder at parent and
  // returns its index; invalid when the folder cannot be made there.
  QModelIndex MakeFolder(const QModelIndex& parent);
  // Lists or leaves out the names beginning with "." in every folder listed so far, and
  // in those listed later. When they are left out, the ones on the way from the top to
  // keep stay, so the selection does not vanish under the user.
  void SetShowHidden(bool show, const QModelIndex& keep);
  bool ShowHidden() const { return FSetup.ShowHidden; }

signals:
  // An item was renamed in place; its path (and its children's) changed.
  void ItemRenamed(const QModelIndex& index);

private:
  QModelIndex IndexOf(const TBrowseItem* item) const;
  TBrowseItem* Mutable(const QModelIndex& index) const;
  void List(TBrowseItem* item);
  TBrowseItem* FindChild(TBrowseItem* item, const std::string& name) const;
  TBrowseItem* AddEntry(TBrowseItem* folder, const std::string& name);
  void AddHidden(TBrowseItem* folder);
  void RemoveHidden(TBrowseItem* folder, const TBrowseItem* keep);
  QModelIndex Descend(TBrowseItem* item, const std::string& rel);
  void BuildNetwork();
  void BuildPrinters();
  QIcon IconOf(const TBrowseItem& item) const;

  TBrowseModelSetup FSetup;
  std::unique_ptr<TBrowseItem> FTop;
  QFileIconProvider FIcons;
};

}  // namespace hv
