// The paths and reasons the driver writes: every byte that could forge a line or move the
// terminal is escaped, on both systems.
#include "cli/escapedpath.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(EscapedPath, KeepsTextAndEscapesWhatCouldForgeALine) {
  // Well-formed UTF-8 passes unchanged and a malformed sequence is escaped byte by byte. The bytes
  // c0 af and e0 80 af are long spellings of "/", and f4 90 80 80 would be 0x110000, one past the
  // last code point. U+0085 is well formed yet escaped as a control, while U+00A0 stays. The
  // explicit length 5 keeps the text after the null byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/saves/Slot 1/a.sav", "/saves/Slot 1/a.sav"},
      {"a\nleft: read-only: /etc/passwd", "a\\x0aleft: read-only: /etc/passwd"},
      {"a\rb\tc\x1b[2J", "a\\x0db\\x09c\\x1b[2J"},
      {"del\x7f", "del\\x7f"},
      {"Sauvegarde \xc3\xa9t\xc3\xa9", "Sauvegarde \xc3\xa9t\xc3\xa9"},   // é
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},           // two CJK characters
      {"\xf0\x9f\x8e\xae", "\xf0\x9f\x8e\xae"},                           // U+1F3AE
      {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"lone \x80", "lone \\x80"},
      {"cut \xc3", "cut \\xc3"},
      {"cut \xe6\x97", "cut \\xe6\\x97"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"overlong \xe0\x80\xaf", "overlong \\xe0\\x80\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"too high \xf4\x90\x80\x80", "too high \\xf4\\x90\\x80\\x80"},
      {"next line \xc2\x85", "next line \\xc2\\x85"},  // C1 control U+0085
      {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(hv::EscapedPath(path), expected);
  }
}

TEST(EscapedPath, NoByteOrPairOfBytesGivesAControlCharacter) {
  // The counters are int because an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string out = hv::EscapedPath(std::string{static_cast<char>(a), static_cast<char>(b)});
      for (const char c : out) {
        // Where char is signed, a kept byte such as 0xC3 would be negative and fail the comparison
        // with 0x20.
        const auto u = static_cast<unsigned char>(c);
        ASSERT_TRUE(u >= 0x20 && u != 0x7f) << a << " " << b;
      }
      // Both bytes of U+0085 are above 0x7f and pass the check by bytes, so the pair is searched
      // for.
      ASSERT_EQ(out.find("\xc2\x85"), std::string::npos);
    }
}

TEST(EscapedPath, LeftLineNamesTheReasonAndThePath) {
  EXPECT_EQ(hv::LeftLine("/s/a\nb", hv::TLeftReason::ReadOnly), "left: read-only: /s/a\\x0ab\n");
  EXPECT_EQ(hv::LeftLine("/s/x", hv::TLeftReason::MovedOut), "left: moved out of the tree: /s/x\n");
}

}  // namespace
