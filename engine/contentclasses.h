#pragma once
#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/contentindex.h"
#include "engine/foldercache.h"
#include "engine/listedfiles.h"
#include "platform/fileio.h"

namespace hv {

// Which files of one key hold equal bytes, known without reading them again: the first
// time a file of a key is asked about, every file the measuring pass listed with that key
// is read once, side by side with the others (SortIntoClasses), in place of reading each
// copy and its first file again for every comparison. Two files of one class held equal
// bytes when they were read; that holds for as long as both are as they were then (their
// stamps), which the caller checks. A key of more files than are read at once is read in
// batches that carry one file of each class on; the files past a batch that cannot carry
// all classes on, or whose first file changed, have no class. Used by one thread.
class TContentClasses {
public:
  struct TClassOf {
    int32_t Class;
    // The file's change time when it was read: any change to it since (a write, a new
    // owner or mode, a rewrite that set the write time back) moves it.
    int64_t ChangedNs;
  };

  TContentClasses(TListedFiles& listed, const std::atomic<bool>& stop)
      : FListed(listed), FRoot(listed.Folders(), 0), FStop(stop) {}

  // The class of file ino of key, reading the key's files first when this is the first
  // question about the key; nullopt for a file without one (not listed with the key,
  // changed or unreadable when it was read).
  std::optional<TClassOf> Find(const TContentKey& key, TFileIndex ino);
  // The run itself moved file ino's change time from one value to another (a further
  // name, a compression property): its class holds for the new one. Nothing changes when
  // the class was read at another change time.
  void Restamp(const TContentKey& key, TFileIndex ino, int64_t fromNs, int64_t toNs);

private:
  // Reads the files of one key side by side and stores each one's class in its place.
  void ReadClasses(TListedFiles::TFiles files, int64_t size);

  TListedFiles& FListed;  // holds the classes too, once read
  TFolderCache FRoot;     // keeps only the walk's root open, checked to be the root walked
  const std::atomic<bool>& FStop;
};

}  // namespace hv
