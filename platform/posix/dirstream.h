#pragma once
// Reading a folder's names one at a time, the way a file manager lists a folder: a
// symbolic link counts as what it leads to. The folder dialog's tree lists with it; the
// optimizer's walk, which never follows a link, uses OpenFolder/ListFolder instead.
#include <cstdint>
#include <memory>
#include <string>

namespace hv {

// What a name leads to, a symbolic link followed; Other for anything else and for a name
// that cannot be looked up (a dangling link, a name gone meanwhile).
enum class TEntryType : uint8_t { Folder, File, Other };

// An open folder whose names are read in the file system's order. Owns the system's
// directory stream and closes it when it goes out of scope. One thread at a time.
class TDirStream {
public:
  TDirStream();
  // Opens the folder at path, following a link to it; Valid() is false when that fails.
  explicit TDirStream(const std::string& path);
  ~TDirStream();
  TDirStream(TDirStream&& other) noexcept;
  TDirStream& operator=(TDirStream&& other) noexcept;
  TDirStream(const TDirStream&) = delete;
  TDirStream& operator=(const TDirStream&) = delete;

  bool Valid() const;
  // The next name, "." and ".." left out; false at the end of the folder or when reading
  // it fails.
  bool Next(std::string& name);
  // What the name Next gave last leads to. Where the listing itself tells the type this
  // costs nothing; a link, or an entry of a file system that does not say, is looked up.
  TEntryType Type();

private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// What the path leads to, a symbolic link followed.
TEntryType EntryTypeOf(const std::string& path);

}  // namespace hv
