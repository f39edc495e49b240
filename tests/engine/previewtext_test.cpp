// The warning's preview line, as both windows and the driver show it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/previewtext.h"

namespace {

// Checks the sentence that tells what a plan will free, and the digit grouping for its counts. The
// first test passes hand-made summaries, a compression flag and separators to PreviewLine and
// compares the whole text, so wording, singular or plural, and rounding all matter. The second
// calls GroupedCount directly.
TEST(PreviewText, SaysWhatThePlanWillDo) {
  constexpr int64_t kMB = 1048576;
  struct TCase {
    hv::TPlanSummary Summary;
    bool Compress;
    hv::TNumberSeparators Separators;
    const char* Line;
  };
  const hv::TNumberSeparators english{",", '.'};
  // A summary holds the file count, the copies, the names already sharing a file and the bytes to
  // free: 142887000 / 1048576 is 136.267, shown as 136.27. The no-break space's literal is split
  // because its hex escape would otherwise take in the digits that follow.
  const std::vector<TCase> cases = {
      {{3200, 2621, 0, 142887000}, false, english,
       "2,621 of 3,200 files are copies of others; about 136.27 MB will be freed."},
      {{3200, 2621, 0, 142887000}, false, {"\xC2\xA0", ','},
       "2\xC2\xA0" "621 of 3\xC2\xA0" "200 files are copies of others; about 136,27 MB will be freed."},
      {{3200, 2621, 0, 142887000}, false, {"", '.'},
       "2621 of 3200 files are copies of others; about 136.27 MB will be freed."},
      {{1000000, 999999, 0, 1234 * kMB + kMB / 2}, false, english,
       "999,999 of 1,000,000 files are copies of others; about 1,234.50 MB will be freed."},
      {{2, 1, 0, 0}, false, english, "1 of 2 files is a copy of another; about 0.00 MB will be freed."},
      {{3200, 10, 2, 100 * kMB}, true, english,
       "10 of 3,200 files are copies of others; about 100.00 MB will be freed. 2 names already share their file "
       "with an earlier one. Compression will free more, not estimated."},
      {{3, 0, 1, 0}, false, english,
       "None of the 3 files are copies of others; links will free nothing. 1 name already shares its file with an "
       "earlier one."},
      {{1, 0, 0, 0}, false, english, "Its only file is a copy of no other; links will free nothing."},
      {{2000, 0, 0, 0}, true, english,
       "None of the 2,000 files are copies of others; links will free nothing. Compression will free more, not "
       "estimated."},
      {{0, 0, 0, 0}, true, english, "The folder holds no files."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(hv::PreviewLine(c.Summary, c.Compress, c.Separators), c.Line);
  }
}

TEST(PreviewText, GroupsCountsByThree) {
  // Groups are counted from the right, so 999 stays whole and 100000 gets one separator. The minus
  // sign is not a digit: -1234567 begins with a group of one.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0"}, {999, "999"}, {1000, "1'000"}, {-1234567, "-1'234'567"}, {100000, "100'000"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(hv::GroupedCount(n, "'"), text) << n;
}

}  // namespace
