#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fdhandle.h"

namespace hv {

// Reading whole files for their checksum and for byte comparison. Every read goes through
// SysCalls().Read; a failure is a result, never an exception. Safe from any thread.

constexpr size_t kReadBlock = 64 * 1024;

// What a file was when it was read: a write to it since then, or another file put in its
// place, shows as a different stamp.
struct TFileStamp {
  ino_t Ino = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

// The stamp of the regular file dirFd/name (a link is not followed); false when there is
// no such regular file.
bool StampOf(int dirFd, const std::string& name, TFileStamp& stamp);

// Opens dirFd/name for reading without following a link and checks that it is the
// regular file ino; an invalid handle otherwise. O_NONBLOCK keeps a FIFO swapped in
// from hanging the open. stamp, when given, is taken before anything is read. errno is
// ESTALE when another file stands at the name.
TFdHandle OpenFileForRead(int dirFd, const std::string& name, ino_t ino, TFileStamp* stamp = nullptr);

// Two read buffers of kReadBlock bytes, allocated once per pass and reused for every file.
struct TReadBuffers {
  std::unique_ptr<char[]> A = std::make_unique_for_overwrite<char[]>(kReadBlock);
  std::unique_ptr<char[]> B = std::make_unique_for_overwrite<char[]>(kReadBlock);
};

// The CRC-32 of the file's whole content from its start; false when a read failed.
bool FileCRC(int fd, uint32_t& crc, TReadBuffers& buffers);
bool FileCRC(int fd, uint32_t& crc);

// Reads the whole file (of size bytes) into bytes from a descriptor that is still at the
// file's start (just opened); false when a read failed or the file is no longer size
// bytes long (errno ESTALE).
bool ReadWhole(int fd, int64_t size, std::string& bytes);

enum class TCompareResult { Equal, Different, Failed };

// Compares the open file fd (of size bytes) byte for byte with each of the open files
// others at once, reading fd once and each other file up to its first difference.
// equal[i] tells whether others[i] holds the same bytes. False when fd could not be read.
bool CompareWithEach(int fd, int64_t size, const std::vector<int>& others, std::vector<bool>& equal,
                     TReadBuffers& buffers);

// Compares two open files byte for byte from their starts (both of size bytes).
TCompareResult CompareFiles(int fdA, int fdB, int64_t size, TReadBuffers& buffers);
TCompareResult CompareFiles(int fdA, int fdB, int64_t size);

}  // namespace hv
