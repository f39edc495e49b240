#pragma once
#include <cstdint>
#include <string>

#include "platform/handles.h"

namespace hv {

// Per-file services of the volume: compression, size on disk, a second name for a file.
// Free functions without state; each reports failure as its result says, never by an
// exception (but SetFileCompression's platform check). Safe from any thread.

constexpr uint32_t kInvalidFileSize = 0xFFFFFFFFu;

// Switches the file's compression on (its data is rewritten compressed now) or off.
// True when the state was set; false on any failure and on volumes without per-file
// compression. Throws Exception only when IsWinNT() is false.
bool SetFileCompression(const std::string& FileName, bool Compress);
bool SetFileCompressionAt(TDir dir, const std::string& name, bool compress);

// The bytes the file occupies on disk: its length for an ordinary file, the stored bytes
// for a compressed or sparse one. Returns the low half and stores the high half in
// HighPart; kInvalidFileSize (HighPart 0) when the size cannot be read.
uint32_t GetCompressedSize(const std::string& FileName, uint32_t& HighPart);

// Creates NewName as a further name of the file ExistingName (links are not followed).
// False when NewName exists or on any other failure; then nothing changed.
bool MakeHardLink(const std::string& NewName, const std::string& ExistingName);

}  // namespace hv
