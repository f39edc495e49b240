/*
 * Words what a plan will do as one line of text, from the plan's counts alone. The first sentence
 * depends on whether there are files and copies; notes on shared names and compression are
 * appended to it. Counts and whole megabytes pass through the same digit grouping.
 */
#include "engine/previewtext.h"

#include "engine/reportformat.h"

namespace hv {

std::string GroupedCount(int64_t count, const std::string& thousands) {
  const bool negative = count < 0;
  // Negating after the cast to unsigned gives the magnitude even of the lowest int64_t, whose
  // signed negation would overflow.
  std::string digits = std::to_string(negative ? -static_cast<uint64_t>(count) : static_cast<uint64_t>(count));
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Groups are counted from the right: 1234567 has 7 digits, so separators go in at i = 1 and i
    // = 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += thousands;
    grouped += digits[i];
  }
  return negative ? "-" + grouped : grouped;
}

namespace {

// FormatMB's text with the whole megabytes grouped.
std::string GroupedMB(int64_t bytes, const TNumberSeparators& separators) {
  const std::string plain = FormatMB(bytes, separators.Decimal);
  const size_t point = plain.size() - 3;
  // The sign is kept apart: a whole part of "-0" would lose it when turned into a number.
  const bool negative = plain[0] == '-';
  const std::string whole = plain.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
  return (negative ? "-" : "") + GroupedCount(std::stoll(whole), separators.Thousands) + plain.substr(point);
}

}  // namespace

std::string PreviewLine(const TPlanSummary& summary, bool compress, const TNumberSeparators& separators) {
  const auto count = [&](int64_t n) { return GroupedCount(n, separators.Thousands); };
  std::string line;
  if (summary.Files == 0) {
    line = "The folder holds no files.";
  } else if (summary.Copies == 0) {
    line = summary.Files == 1 ? "Its only file is a copy of no other; links will free nothing."
                              : "None of the " + count(summary.Files) + " files are copies of others; links will free nothing.";
  } else {
    line = count(summary.Copies) + " of " + count(summary.Files) +
           (summary.Copies == 1 ? " files is a copy of another" : " files are copies of others") + "; about " +
           GroupedMB(summary.BytesFreed, separators) + " MB will be freed.";
  }
  // Independent of the sentence above: a plan without copies can still have met shared names.
  if (summary.AlreadyShared > 0)
    line += " " + count(summary.AlreadyShared) +
            (summary.AlreadyShared == 1 ? " name already shares its file with an earlier one."
                                        : " names already share their file with an earlier one.");
  if (compress && summary.Files > 0) line += " Compression will free more, not estimated.";
  return line;
}

}  // namespace hv
