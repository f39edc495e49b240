/*
 * Stores a folder's entries in compact form and reads them back one by one. Adding an entry with
 * stats appends one fixed-size record and one name, so record n and name n belong together; the
 * reader relies on this as it walks both in step. That is why a listing must be filled through Add
 * alone or through AddName alone. The ListFolder at the end expands a listing into full records
 * and looks up stats the listing lacks.
 */
#include "platform/folderlisting.h"

#include <algorithm>
#include <limits>

namespace hv {

namespace {

// The limits of T are compared as V, so V must be able to hold them. For uint16_t, 65535 passes
// and 65536 does not.
template <typename T, typename V>
bool Fits(V value) {
  return value >= static_cast<V>(std::numeric_limits<T>::min()) && value <= static_cast<V>(std::numeric_limits<T>::max());
}

}  // namespace

void TFolderListing::AddName(const std::string& name) {
  // A small folder's names take a string's own growth; a large one's a piece at a time.
  if (FNames.empty()) {
    FNames.emplace_back();
  } else if (FNames.back().size() + name.size() + 1 > kNamePiece) {
    // With 65530 bytes in the piece, a name of 5 still fits (65536 with its zero), while one of 6
    // starts a new piece. A name longer than a piece gets one of its own size.
    FNames.emplace_back();
    FNames.back().reserve(std::max(kNamePiece, name.size() + 1));
  }
  std::string& piece = FNames.back();
  piece += name;
  piece += '\0';
  ++FCount;
}

bool TFolderListing::Pack(const TSearchRec& e, TPacked& packed) {
  if (!Fits<uint32_t>(e.Blocks) || !Fits<uint32_t>(e.Links) || !Fits<uint16_t>(e.Attr) || !Fits<int16_t>(e.Error))
    return false;
  const TShared shared{e.Dev, e.MountId, e.Mode, e.Uid, e.Gid};
  auto found = FSharedAt.find(shared);
  if (found == FSharedAt.end()) {
    // Row numbers 0 to 65535 can be stored; once the table has 65536 rows, an entry with a new
    // combination is kept whole.
    if (!Fits<uint16_t>(FShared.size())) return false;
    found = FSharedAt.emplace(shared, static_cast<uint16_t>(FShared.size())).first;
    FShared.push_back(shared);
  }
  packed = TPacked{e.Size,
                   e.Ino,
                   static_cast<uint32_t>(e.Blocks),
                   static_cast<uint32_t>(e.Links),
                   static_cast<uint16_t>(e.Attr),
                   static_cast<int16_t>(e.Error),
                   found->second,
                   static_cast<uint8_t>((e.Stated ? kStated : 0) | (e.Gone ? kGone : 0))};
  return true;
}

void TFolderListing::Add(const TSearchRec& entry) {
  TPacked packed;
  if (!Pack(entry, packed)) {
    // Size takes the index the entry is about to get, so this must come before the push_back: the
    // third whole entry stores 2.
    packed = TPacked{static_cast<int64_t>(FWhole.size()), 0, 0, 0, 0, 0, 0, kWhole};
    FWhole.push_back(entry);
    FWhole.back().Name.clear();  // read from FNames
  }
  FPacked.push_back(packed);
  AddName(entry.Name);
}

size_t TFolderListing::NameBytes() const {
  size_t bytes = 0;
  for (const std::string& piece : FNames) bytes += piece.size();
  return bytes;
}

size_t TFolderListing::Bytes() const {
  size_t whole = FWhole.capacity() * sizeof(TSearchRec);
  for (const TSearchRec& e : FWhole) whole += e.Name.capacity();
  size_t names = FNames.capacity() * sizeof(std::string);
  for (const std::string& piece : FNames) names += piece.capacity();
  return sizeof(*this) + names + FPacked.capacity() * sizeof(TPacked) +
         FShared.capacity() * sizeof(TShared) + FSharedAt.size() * (sizeof(TShared) + 2 * sizeof(void*)) +
         FSharedAt.bucket_count() * sizeof(void*) + whole;
}

void TFolderListing::Shrink() {
  if (!FNames.empty()) FNames.back().shrink_to_fit();
  FNames.shrink_to_fit();
  FPacked.shrink_to_fit();
  FShared.shrink_to_fit();
  FWhole.shrink_to_fit();
  // Needed only to add entries.
  FSharedAt = {};
}

bool TFolderListing::TReader::Next(TSearchRec& entry) {
  if (FIndex >= FListing.FCount) return false;
  // The count check above guarantees another name, so when this piece is used up a next one
  // exists.
  if (FAt >= FListing.FNames[FPiece].size()) {
    // Swapped with an empty one: assigning one would keep the piece's room.
    if (FRelease) std::string().swap(FRelease->FNames[FPiece]);
    ++FPiece;
    FAt = 0;
  }
  const std::string& piece = FListing.FNames[FPiece];
  const size_t end = piece.find('\0', FAt);
  // Saves the name's buffer from the reset of entry below, so that it can be reused for the next
  // name.
  std::string name = std::move(entry.Name);
  if (!FListing.FPacked.empty()) {
    const TPacked& p = FListing.FPacked[FIndex];
    if (p.Flags & kWhole) {
      entry = FListing.FWhole[static_cast<size_t>(p.Size)];
    } else {
      const TShared& shared = FListing.FShared[p.Shared];
      entry = TSearchRec();
      entry.Attr = p.Attr;
      entry.Size = p.Size;
      entry.Dev = shared.Dev;
      entry.MountId = shared.MountId;
      entry.Ino = p.Ino;
      entry.Mode = shared.Mode;
      entry.Uid = shared.Uid;
      entry.Gid = shared.Gid;
      entry.Links = p.Links;
      entry.Blocks = p.Blocks;
      entry.Stated = (p.Flags & kStated) != 0;
      entry.Gone = (p.Flags & kGone) != 0;
      entry.Error = p.Error;
    }
  } else {
    entry = TSearchRec();
  }
  entry.Name = std::move(name);
  entry.Name.assign(piece, FAt, end - FAt);
  FAt = end + 1;
  ++FIndex;
  return true;
}

}  // namespace hv

namespace hv {

bool ListFolder(TDir dir, std::vector<TSearchRec>& entries) {
  entries.clear();
  TFolderListing listing;
  if (!ListFolder(dir, listing)) return false;
  entries.reserve(listing.Count());
  TFolderListing::TReader reader(listing);
  TSearchRec entry;
  // Next sets the whole record anew, so the moved-from entry can be passed in again.
  while (reader.Next(entry)) {
    if (!listing.Stated()) StatEntry(dir, entry.Name, entry);
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace hv
