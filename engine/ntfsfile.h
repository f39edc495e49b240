#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace hv {

// Per-file services of the volume: compression, size on disk, a second name for a file.
// Free functions without state; each reports failure as its result says, never by an
// exception (but SetFileCompression's platform check). Safe from any thread.

constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;

// Switches the file's compression on (its data is rewritten compressed now) or off.
// True when the state was set; false on any failure and on volumes without per-file
// compression. Throws Exception only when IsWinNT() is false.
bool SetFileCompression(const std::string& FileName, bool Compress);
bool SetFileCompressionAt(int dirFd, const std::string& name, bool compress);

// The bytes the file occupies on disk: its length for an ordinary file, the stored bytes
// for a compressed or sparse one. Returns the low half and stores the high half in
// HighPart; kInvalidFileSize (HighPart 0) when the size cannot be read.
uint32_t GetCompressedSize(const std::string& FileName, uint32_t& HighPart);
// The same for dirFd/name, as one count; -1 when it cannot be read.
int64_t SizeOnDiskAt(int dirFd, const std::string& name);
// The same for a regular file the caller has just lstat'ed.
int64_t SizeOnDiskOf(int dirFd, ino_t ino, int64_t size, int64_t blocks);

// Creates NewName as a further name of the file ExistingName (links are not followed).
// False when NewName exists or on any other failure; then nothing changed.
bool MakeHardLink(const std::string& NewName, const std::string& ExistingName);

}  // namespace hv
