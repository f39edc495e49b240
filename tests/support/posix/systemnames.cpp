/*
 * Supplies the POSIX list; the bytes 0xff and 0xfe occur in no valid UTF-8.
 */
#include "tests/support/systemnames.h"

namespace hvtest {

std::vector<std::string> AwkwardNames() { return {"with space", "new\nline", "bad\xff\xfe", ".hidden"}; }

}  // namespace hvtest
