#pragma once
#include <string>

#include "engine/plansummary.h"

namespace hv {

// The number separators of the user's locale, as the window or the driver finds them.
struct TNumberSeparators {
  std::string Thousands;  // between groups of three digits; empty for none
  char Decimal = '.';
};

// Count with a group separator every three digits.
std::string GroupedCount(int64_t count, const std::string& thousands);

// The warning's line on what a plan will do, without a line end, shared by both windows
// and the driver: how many of the files are copies and about how many MB (1,048,576
// bytes, two decimals as in the report) the links will free; the names that already
// share their file with their first, apart; with compress, that compression frees more,
// not estimated.
std::string PreviewLine(const TPlanSummary& summary, bool compress, const TNumberSeparators& separators);

}  // namespace hv
