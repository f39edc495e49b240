#include "engine/replaceplan.h"

#include <algorithm>

namespace hv {

TReplacePlan::TReplacePlan() : Folders(std::make_unique<TPassFolders>(nullptr)) {}

size_t TReplacePlan::HeldLinkBudget(int64_t files) {
  const int64_t rest = std::max<int64_t>(files, 0) * static_cast<int64_t>(kRunBytesPerFile);
  const int64_t left = static_cast<int64_t>(kRunBytes) - rest;
  return std::max(kLeastHeldLinkBytes, static_cast<size_t>(std::max<int64_t>(left, 0)));
}

void TReplacePlan::AddLink(const TCopy& copy, uint32_t first, uint32_t ordinal) {
  const bool held = Complete();
  ++Copies;
  // Once one is not held, none after it is: the plan is made again as it is applied, so
  // the links held so far are given back at once.
  if (!held) return;
  if ((Links.size() + 1) * sizeof(TPlannedLink) + FNames.size() + copy.File.Name.size() + 1 > HeldLinkBytes)
    return GiveBackLinks();
  TPlannedLink link;
  link.Folder = copy.Folder.Index;
  link.First = first;
  link.Name = static_cast<uint32_t>(FNames.size());
  FNames.append(copy.File.Name).push_back('\0');
  link.Ordinal = ordinal;
  link.Attr = copy.File.Attr;
  // A tree lies on one mount or a few: the last one met is nearly always the one.
  size_t mount = FMounts.size();
  for (size_t i = FMounts.size(); i-- > 0;)
    if (FMounts[i].Dev == copy.File.Dev && FMounts[i].MountId == copy.File.MountId) {
      mount = i;
      break;
    }
  // More mounts than a link tells apart: the plan is made again as it is applied.
  if (mount > UINT16_MAX) return GiveBackLinks();
  if (mount == FMounts.size()) FMounts.push_back(TMount{copy.File.Dev, copy.File.MountId});
  link.Mount = static_cast<uint16_t>(mount);
  link.Plain = copy.Security.Plain();
  link.Ino = copy.Stamp.Ino;
  link.ModifiedNs = copy.Stamp.ModifiedNs;
  link.ChangedNs = copy.Stamp.ChangedNs;
  link.FirstIno = Index[first].Stamp.Ino;
  link.FirstChangedNs = Index[first].Stamp.ChangedNs;
  Links.push_back(link);
}

void TReplacePlan::GiveBackLinks() {
  std::deque<TPlannedLink>().swap(Links);
  std::string().swap(FNames);
}

static_assert(sizeof(TPlannedLink) == 64, "the held plan's budget counts links of 64 bytes");

TSearchRec TReplacePlan::EntryOf(const TPlannedLink& link) const {
  TSearchRec entry;
  entry.Name = NameOf(link);
  entry.Attr = link.Attr;
  entry.Size = Index[link.First].Size;
  entry.Dev = FMounts[link.Mount].Dev;
  entry.MountId = FMounts[link.Mount].MountId;
  entry.Ino = link.Ino;
  const TFileStamp& first = Index[link.First].Stamp;
  entry.Mode = first.Mode;
  entry.Uid = first.Uid;
  entry.Gid = first.Gid;
  entry.Stated = true;
  return entry;
}

TFileStamp TReplacePlan::StampOf(const TPlannedLink& link) const {
  TFileStamp stamp;
  stamp.Ino = link.Ino;
  stamp.Size = Index[link.First].Size;
  stamp.ModifiedNs = link.ModifiedNs;
  stamp.ChangedNs = link.ChangedNs;
  // Owner, group and mode as the first file's record has them: the copy's were the same
  // when it was planned. A copy given others since has another change time too, which
  // the replacement finds moved.
  const TFileStamp& first = Index[link.First].Stamp;
  stamp.Mode = first.Mode;
  stamp.Uid = first.Uid;
  stamp.Gid = first.Gid;
  return stamp;
}

bool TReplacePlan::FirstAsChecked(const TPlannedLink& link) const {
  const TFileStamp& first = Index[link.First].Stamp;
  return link.ChangedNs != 0 && link.FirstChangedNs != 0 && first.Ino == link.FirstIno &&
         first.ChangedNs == link.FirstChangedNs;
}

void TReplacePlan::DropHeldBytes() {
  for (size_t r = 0; r < Index.Count(); ++r) Index[static_cast<uint32_t>(r)].Bytes.reset();
}

}  // namespace hv
