#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/contentindex.h"
#include "engine/linkplan.h"
#include "engine/passcopy.h"
#include "engine/passfolders.h"
#include "engine/treewalk.h"

namespace hv {

// One copy the plan links to its first file, as it was compared: where it lies (its
// folder's index and its name in the plan's name store), the record of its first file in
// the plan's content index, and its stamp but for its size, owner, group and mode (its
// first's, or it would not be planned; a record keeps them for as long as it is
// applied). 64 bytes.
struct TPlannedLink {
  uint32_t Folder = 0;
  uint32_t First = 0;
  uint32_t Name = 0;     // offset of its name, ended by a zero byte, in TReplacePlan's names
  uint32_t Ordinal = 0;  // the walk's number of the copy, counting from 1
  uint32_t Attr = 0;
  uint16_t Mount = 0;    // index in TReplacePlan's mounts
  // Neither it nor its first file had extended attributes (TSecuritySeen::Plain) at
  // the stamps below: the replacement need not read them again while those stand.
  bool Plain = false;
  TFileIndex Ino = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  // The first file as the plan found its owner, access list, attributes and flags alike
  // with the copy's (SameSecurity); a first file restamped later in the plan does not
  // answer to it (FirstAsChecked).
  TFileIndex FirstIno = 0;
  int64_t FirstChangedNs = 0;
};

// A temporary name of a killed run that the plan found spare: the name it was made for
// stands beside it, and holder, beside it too, holds the same file (SameFile) or equal
// bytes.
struct TPlannedLeftover {
  uint32_t Folder = 0;
  std::string Name;
  TFileIndex Ino = 0;
  std::string MadeFor;
  std::string Holder;
  bool SameFile = false;
};

// What the walk, the measuring pass and the comparison found, handed to the application
// (OptimizeFolder): for each copy the first file it equals, both as compared; the
// contents met first, to be compressed on request; the spare temporary names; and what
// the preview and a dry run's final size need. Nothing in it was changed in the tree.
// Made by one thread and then used by one thread at a time.
class TReplacePlan {
public:
  TReplacePlan();
  TReplacePlan(TReplacePlan&&) = default;
  TReplacePlan& operator=(TReplacePlan&&) = default;

  TChosenFolder Folder;
  TContentIndex Index;                   // the first files, as compared
  std::unique_ptr<TPassFolders> Folders; // every folder the walk entered
  // In walk order; held in pieces, so that growing never holds the links twice.
  std::deque<TPlannedLink> Links;
  std::vector<uint32_t> ToCompress;      // records whose files are compressed, when asked
  std::vector<TPlannedLeftover> Leftovers;
  TLinkPlan Freed;                       // the space the links free
  int32_t Files = 0;                     // files the walk handed on
  int64_t Copies = 0;                    // copies planned, held in Links or not
  int64_t AlreadyShared = 0;             // names that already name their first file
  int64_t MeasuredSize = 0;              // the measuring pass's, just before
  int32_t MeasuredFiles = 0;

  // A copy planned as a further name of record first; held while the links held stay
  // within HeldLinkBytes, else only counted (Complete() then tells).
  void AddLink(const TCopy& copy, uint32_t first, uint32_t ordinal);
  // Every copy planned is held: the plan can be applied as it is.
  bool Complete() const { return static_cast<int64_t>(Links.size()) == Copies; }
  std::string NameOf(const TPlannedLink& link) const { return std::string(FNames.data() + link.Name); }
  // The listing entry of the copy as the plan holds it, for the replacement's checks.
  TSearchRec EntryOf(const TPlannedLink& link) const;
  // The copy's stamp as it was compared.
  TFileStamp StampOf(const TPlannedLink& link) const;
  // The link's first file, as its record stands now, is the one the plan found alike
  // with the copy in all but bytes, at the stamp the plan checked: a change of either
  // since then shows in the stamps (both change times known), which the replacement
  // checks. Asked before the application's first link moves the record's change time.
  bool FirstAsChecked(const TPlannedLink& link) const;
  // What was kept of the first files' bytes for the comparison is not needed any more.
  void DropHeldBytes();

  // The most the links held, with their names, may take (HeldLinkBudget of the tree's
  // file count, set before the first link).
  size_t HeldLinkBytes = kRunBytes;
  // What the links of a plan over a tree of files files may take: what the rest of a run
  // over it leaves of kRunBytes. The rest (the folder table, the content index, the files
  // by size, the listings) takes about kRunBytesPerFile a file at its peak; a link about
  // 64 bytes and its name, and most files of a save tree are copies. So every link of a
  // tree of up to about half a million files is held; a larger tree is planned again as
  // it is applied, with kLeastHeldLinkBytes held at the least.
  static size_t HeldLinkBudget(int64_t files);
  static constexpr size_t kRunBytes = 96 * 1024 * 1024;
  static constexpr size_t kRunBytesPerFile = 100;
  static constexpr size_t kLeastHeldLinkBytes = 1024 * 1024;

private:
  // Not held after all (Complete() is then false): the links held so far go at once.
  void GiveBackLinks();

  struct TMount {
    TVolumeId Dev;
    uint64_t MountId;
  };
  std::string FNames;
  std::vector<TMount> FMounts;
};

}  // namespace hv
