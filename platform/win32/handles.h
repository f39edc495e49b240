#pragma once
#include <memory>
#include <string>

namespace hv {

// An open folder of the walk: its handle (opened with FILE_FLAG_BACKUP_SEMANTICS, never
// through a reparse point) and the path it was opened by, which the calls on its entries
// that Windows offers only by path are given.
struct TWinFolder {
  void* Handle;      // HANDLE
  std::string Path;  // UTF-8, ending in a separator
};

using TDir = const TWinFolder*;
using TFile = void*;  // HANDLE
// In place of a folder: the name is a path of its own.
inline constexpr TDir kNoDir = nullptr;

// Owns one open file handle and closes it when it goes out of scope.
class TFileHandle {
public:
  TFileHandle() = default;
  explicit TFileHandle(TFile handle);
  ~TFileHandle() { Reset(); }
  TFileHandle(TFileHandle&& other) noexcept : FHandle(other.Release()) {}
  TFileHandle& operator=(TFileHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  TFile Get() const { return FHandle; }
  bool Valid() const { return FHandle != nullptr; }
  TFile Release() {
    TFile handle = FHandle;
    FHandle = nullptr;
    return handle;
  }
  // Closes the current handle; false when CloseHandle reported an error.
  bool Reset(TFile handle = nullptr);

private:
  TFile FHandle = nullptr;  // never INVALID_HANDLE_VALUE: that is stored as nullptr
};

// Owns one open folder.
class TDirHandle {
public:
  TDirHandle() = default;
  explicit TDirHandle(std::unique_ptr<TWinFolder> folder) : FFolder(std::move(folder)) {}
  ~TDirHandle() { Reset(); }
  TDirHandle(TDirHandle&&) noexcept = default;
  TDirHandle& operator=(TDirHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      FFolder = std::move(other.FFolder);
    }
    return *this;
  }
  TDirHandle(const TDirHandle&) = delete;
  TDirHandle& operator=(const TDirHandle&) = delete;

  TDir Get() const { return FFolder.get(); }
  bool Valid() const { return FFolder != nullptr; }
  bool Reset();

private:
  std::unique_ptr<TWinFolder> FFolder;
};

// Windows has no per-process limit of open handles worth raising.
inline void RaiseOpenFileLimit() {}

}  // namespace hv
