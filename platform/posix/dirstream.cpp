/*
 * Lists a folder through readdir and tells what each name leads to. Next keeps the current entry
 * in the state and Type reads it from there, so Type answers Other before the first Next and once
 * Next has returned false.
 */
#include "platform/posix/dirstream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace hv {

namespace {

TEntryType TypeOfStat(int result, const struct stat& st) {
  // After a failed lookup st is unfilled, so result is tested first.
  if (result != 0) return TEntryType::Other;
  if (S_ISDIR(st.st_mode)) return TEntryType::Folder;
  if (S_ISREG(st.st_mode)) return TEntryType::File;
  return TEntryType::Other;
}

}  // namespace

struct TDirStream::TState {
  DIR* Dir = nullptr;
  const dirent* Entry = nullptr;
  ~TState() {
    if (Dir) ::closedir(Dir);
  }
};

TDirStream::TDirStream() = default;

TDirStream::TDirStream(const std::string& path) {
  // Followed like any file manager does: no O_NOFOLLOW here.
  if (DIR* dir = ::opendir(path.c_str())) {
    FState = std::make_unique<TState>();
    FState->Dir = dir;
  }
}

// Defaulted here, where TState is complete: unique_ptr needs the whole type to delete it.
TDirStream::~TDirStream() = default;
TDirStream::TDirStream(TDirStream&& other) noexcept = default;
TDirStream& TDirStream::operator=(TDirStream&& other) noexcept = default;

bool TDirStream::Valid() const { return FState != nullptr; }

bool TDirStream::Next(std::string& name) {
  if (!FState) return false;
  while ((FState->Entry = ::readdir(FState->Dir)) != nullptr) {
    name = FState->Entry->d_name;
    if (name != "." && name != "..") return true;
  }
  return false;
}

TEntryType TDirStream::Type() {
  if (!FState || !FState->Entry) return TEntryType::Other;
  const dirent* entry = FState->Entry;
  switch (entry->d_type) {
    case DT_DIR: return TEntryType::Folder;
    case DT_REG: return TEntryType::File;
    case DT_LNK:
    case DT_UNKNOWN: {
      struct stat st;
      // Flags of 0 make the lookup follow a link: one to a folder gives Folder, a dangling one
      // fails and gives Other.
      const int result = ::fstatat(::dirfd(FState->Dir), entry->d_name, &st, 0);
      return TypeOfStat(result, st);
    }
    default: return TEntryType::Other;
  }
}

TEntryType EntryTypeOf(const std::string& path) {
  struct stat st;
  const int result = ::stat(path.c_str(), &st);
  return TypeOfStat(result, st);
}

}  // namespace hv
