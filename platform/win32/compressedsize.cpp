#include "platform/compressedsize.h"

namespace hv {

// GetCompressedFileSizeW needs no right beyond reading the file's attributes.
bool CompressedSizesReadable(const std::string&) { return true; }

}  // namespace hv
