#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/contentclasses.h"
#include "engine/contenthash.h"
#include "engine/contenthashes.h"
#include "engine/contentindex.h"
#include "engine/filecontent.h"
#include "engine/passcopy.h"
#include "engine/passfolders.h"
#include "engine/sizecandidates.h"

namespace hv {

// The bytes of small contents the comparison stage holds in memory, for a tree of
// fileCount files (0 when not known).
int64_t SmallContentBudget(int32_t fileCount);

// Told of each recorded content whose bytes equal the copy's, and how they were found
// equal; says whether that settled the copy (TTake).
using TEqualContent = std::function<TTake(uint32_t record, TCompared how)>;

enum class TMatchOutcome {
  Settled,     // an equal content settled the copy
  NoneSettled, // no equal content settled it: the copy is a content met first
  Unreadable,  // the copy could not be read (the reason is in the copy)
};

// The comparison stage of the replacement pass: finds the recorded contents whose bytes
// equal a file's, always comparing bytes. Where the files of its key were read together
// (TContentClasses) and the file and every content of its key have a class, the classes
// tell, with the stamps the files had when they were read (TCompared::Before): an equal
// callback that finds the copy or the content changed since then answers
// TTake::ReadAgain, and the copy is compared as it is now. Otherwise how
// it narrows the candidates first depends on the size and on how many contents share it:
//  - a small file is read once into memory; a hash of the bytes picks the contents of
//    its size worth comparing (each is read for its hash once for the whole pass, and
//    the first few MiB of them are kept in memory);
//  - a larger file among a few contents of its size is compared with all of them at
//    once, reading it once and each of them up to its first difference;
//  - among more, the file is read once, hashed while it is compared with the content
//    most likely to be its own: the content last recorded under the same name below
//    another top folder (the same file of an earlier save slot), else the content of its
//    size recorded last. The hash then picks the contents to compare (each recorded
//    content is hashed once for the whole pass), the likely one needing no second look.
//    Where the last copy of the name differed from its likely content (a file each save
//    rewrites), the copy is hashed first and compared only with the contents of its hash.
// Used by the pass's thread.
class TContentMatcher {
public:
  // cacheBytes bounds the small contents held in memory (SmallContentBudget).
  // classes, when given, are the classes of the files the measuring pass listed.
  TContentMatcher(TContentIndex& index, TPassFolders& folders, int64_t cacheBytes = SmallContentBudget(0),
                  TContentClasses* classes = nullptr)
      : FIndex(index), FFolders(folders), FClasses(classes), FCacheBudget(cacheBytes) {}

  // Opens and reads the copy (of candidates.Count contents of its key) and calls equal for
  // each recorded content with its bytes, in order of discovery, until one returns true.
  TMatchOutcome FindEqual(TCopy& copy, const TCandidates& candidates, const TEqualContent& equal);
  // Records the copy as the first of its content, with what was learnt of its bytes; the
  // record's own fields (folder, name, owner, ...) are given. Returns its index.
  uint32_t Record(TCopy& copy, TFileCRCUnit record);
  // Takes back the copy's read buffer for the next file, once the copy is done with.
  void Recycle(TCopy& copy);
  // Record r's stamp moved from before by the run's own doing (a further name, its
  // compression): the classes read before learn it.
  void FirstRestamped(const TContentKey& key, uint32_t r, const TFileStamp& before);

  TReadBuffers& Buffers() { return FBuffers; }

private:
  std::optional<TMatchOutcome> FindEqualByClass(TCopy& copy, const TEqualContent& equal);
  TMatchOutcome FindEqualSmall(TCopy& copy, const TEqualContent& equal);
  TMatchOutcome FindEqualByHash(TCopy& copy, const TEqualContent& equal);
  struct TNamed;
  std::optional<uint32_t> LikelyContent(const TCopy& copy, TNamed*& named);
  uint64_t NameInSlot(const TCopy& copy);
  TMatchOutcome FindEqualDirectly(TCopy& copy, const TEqualContent& equal);
  const std::string* RecordBytes(uint32_t r);
  std::optional<uint64_t> RecordHash(uint32_t r);
  bool SameContent(uint32_t r, TFile fd, int64_t size);
  TFileHandle OpenRecord(uint32_t r);

  TContentIndex& FIndex;
  TPassFolders& FFolders;
  TContentClasses* FClasses;
  TContentHashes FHashes;  // the contents of FIndex, by the hash of their bytes
  // The larger content recorded last under each name below the top folder (by a hash
  // of that name), with its key.
  struct TNamed {
    TContentKey Key;
    uint32_t Record;
    // The last copy of this name held other bytes than the content recorded under it
    // before: the name is rewritten from slot to slot, and the next copy is hashed
    // before it is compared with anything.
    bool Differed = false;
  };
  std::unordered_map<uint64_t, TNamed> FLastByName;
  TReadBuffers FBuffers;
  TContentHasher FHasher;
  TContentHasher FOtherHasher;  // the likely content's, hashed with the copy
  std::string FScratch;    // a small record's bytes that the memory bound does not keep
  std::optional<uint32_t> FJustRead;  // the small record last read, while the same copy is matched
  std::string FSpare;      // the last copy's read buffer, so a read needs no new one
  int64_t FCacheBudget;
  int64_t FCachedBytes = 0;
};

// Files up to this size are compared in memory.
constexpr int64_t kSmallFile = 16 * 1024;

}  // namespace hv
