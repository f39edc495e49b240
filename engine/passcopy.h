#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/leftreason.h"
#include "engine/treewalk.h"
#include "platform/fileio.h"
#include "platform/handles.h"

namespace hv {

// How a copy's bytes were found equal to a content's.
enum class TCompared {
  Now,     // read while the copy is handled
  Before,  // read earlier (the classes read side by side, a plan made before): the
           // replacement finds out whether both files are still as they were read
  Planned, // read by a plan made before, which also found both files' owners, access
           // lists, attributes and flags alike (SameSecurity) at the stamps they had: the
           // replacement finds out whether both are still as they were read, which
           // those stamps tell of the rest too
};

// What the replacement stage made of a copy and one content found equal to it.
enum class TTake {
  Settled,    // replaced, or left as it is for its reason
  Next,       // not by this content: the search goes on to the next equal one
  ReadAgain,  // compared before, and the copy or its first file changed since: the copy
              // is to be compared again as it is now
};

// The file the replacement pass is handling, with what the stages after the walk learn of
// it. The pass makes one for each file the walk hands on and passes it from stage to
// stage; no stage keeps it.
struct TCopy {
  const TWalkFolder& Folder;
  const TSearchRec& File;
  TFileHandle Handle;                // open from its first read until the replacement lets it go
  TFileStamp Stamp;                  // taken from the open file before anything was read
  std::optional<std::string> Bytes;  // a small file's whole content
  std::optional<uint64_t> Hash;      // of its bytes (contenthash.h), once they were read whole
  std::optional<TLeftReason> Left;   // why it is left as it is (the first reason met)
  bool OwnerDiffers = false;         // it equals a content of another owner or mode
  TSecuritySeen Security;            // what was read of it and its first file alike, at their stamps

  TCopy(const TWalkFolder& folder, const TSearchRec& file) : Folder(folder), File(file) {}
  void Leave(TLeftReason reason) {
    if (!Left) Left = reason;
  }
};

}  // namespace hv
