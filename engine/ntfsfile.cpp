/*
 * Forwards to the platform layer, adding the system check for compression and the split of a
 * 64-bit size into two halves.
 */
#include "engine/ntfsfile.h"

#include "engine/osversion.h"
#include "base/exception.h"
#include "platform/fileio.h"

namespace hv {

bool SetFileCompression(const std::string& FileName, bool Compress) {
  return SetFileCompressionAt(kNoDir, FileName, Compress);
}

bool SetFileCompressionAt(TDir dir, const std::string& name, bool compress) {
  // Both compression functions pass through here, so the check comes before the file is touched.
  if (!IsWinNT()) throw Exception("A Windows NT based OS is required for this function.");
  return CompressFileAt(dir, name, compress);
}

uint32_t GetCompressedSize(const std::string& FileName, uint32_t& HighPart) {
  const int64_t size = SizeOnDiskOfPath(FileName);
  if (size < 0) {
    HighPart = 0;
    return kInvalidFileSize;
  }
  // A size of 5,000,000,000 gives HighPart 1 and returns 705,032,704.
  HighPart = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
  return static_cast<uint32_t>(static_cast<uint64_t>(size) & 0xFFFFFFFFu);
}

bool MakeHardLink(const std::string& NewName, const std::string& ExistingName) {
  return MakeLink(NewName, ExistingName);
}

}  // namespace hv
