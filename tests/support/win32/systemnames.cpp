#include "tests/support/systemnames.h"

namespace hvtest {

// No code page holds both the Japanese and the Greek name, so a program handing 8-bit
// paths to the system cannot open one of them; the last lies beyond the basic plane
// (a surrogate pair in UTF-16).
std::vector<std::string> AwkwardNames() {
  return {"with space", ".hidden", "\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf",
          "\xce\xb1\xcf\x80\xce\xbf\xce\xb8\xce\xae\xce\xba\xce\xb7", "save \xf0\x9f\x8e\xae", "brackets [1] & semi;colon"};
}

}  // namespace hvtest
