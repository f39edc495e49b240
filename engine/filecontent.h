#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/contenthash.h"
#include "platform/fileio.h"
#include "platform/handles.h"

namespace hv {

// Reading whole files for their checksum and for byte comparison. Every read goes through
// the platform's ReadFile; a failure is a result, never an exception. Safe from any thread.

constexpr size_t kReadBlock = 64 * 1024;

// The stamps and opens the comparisons start from are the platform layer's (fileio.h).

// Two read buffers of kReadBlock bytes, allocated once per pass and reused for every file.
struct TReadBuffers {
  std::unique_ptr<char[]> A = std::make_unique_for_overwrite<char[]>(kReadBlock);
  std::unique_ptr<char[]> B = std::make_unique_for_overwrite<char[]>(kReadBlock);
};

// The CRC-32 of the file's whole content from its start; false when a read failed.
bool FileCRC(TFile fd, uint32_t& crc, TReadBuffers& buffers);
bool FileCRC(TFile fd, uint32_t& crc);

// Reads the whole file (of size bytes) into bytes from a handle that is still at the
// file's start (just opened); false when a read failed or the file is no longer size
// bytes long (then LastFailureWasChange()).
bool ReadWhole(TFile fd, int64_t size, std::string& bytes);

enum class TCompareResult { Equal, Different, Failed };

// Compares the open file fd (of size bytes) byte for byte with each of the open files
// others at once, reading fd once and each other file up to its first difference. Every
// handle is still at its file's start (just opened).
// equal[i] tells whether others[i] holds the same bytes. False when fd could not be read.
bool CompareWithEach(TFile fd, int64_t size, const std::vector<TFile>& others, std::vector<bool>& equal,
                     TReadBuffers& buffers);

// The hash of the other file of HashAndCompare, when that is asked for too.
struct TOtherHash {
  TContentHasher& Hasher;
  std::optional<uint64_t> Hash;  // set when the other file was read whole, at the size given
};

// Reads the open file fd (of size bytes) once, from its start to its end, for its hash
// (contenthash.h), comparing it meanwhile with the open file other, when given, as far
// as the two agree. Both handles are still at their file's start (just opened). With
// otherHash, other is read to its end too and hashed in the same pass. Failed when fd
// could not be read; Equal when other holds the same bytes; Different otherwise (also
// when other could not be read or none was given).
TCompareResult HashAndCompare(TFile fd, const TFile* other, int64_t size, uint64_t& hash, TContentHasher& hasher,
                              TReadBuffers& buffers, TOtherHash* otherHash = nullptr);

// No class (SortIntoClasses): the file could not be read at the size given, or its block
// differed from more contents than one block is compared with.
constexpr int32_t kNoClass = -1;

// Sorts open files of one size (every handle just opened) into classes of equal bytes,
// reading each file once: the files are read side by side a block at a time, each block
// compared with the blocks of the classes formed so far; a file unlike all of them starts
// a class of its own, and a class of one file is read no further. classes[i] is the class
// of files[i], the index of the first file of its class, or kNoClass. Once stop is set the
// reading ends and no file has a class.
void SortIntoClasses(const std::vector<TFile>& files, int64_t size, std::vector<int32_t>& classes,
                     const std::atomic<bool>* stop = nullptr);

// Compares two open files byte for byte from their starts (both of size bytes), wherever
// their handles stand.
TCompareResult CompareFiles(TFile fdA, TFile fdB, int64_t size, TReadBuffers& buffers);
TCompareResult CompareFiles(TFile fdA, TFile fdB, int64_t size);

}  // namespace hv
