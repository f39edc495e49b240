/*
 * Turns a run's byte counts and file counts into the text lines of its report. RunReportLines
 * reads a finished run's results, takes the fixed lines from ReportLines and appends whatever
 * ReportNoteLines finds worth telling. Sizes in both go through FormatMB, with the separator the
 * caller passes down. No state is kept between calls.
 */
#include "engine/reportformat.h"

#include <algorithm>

#include "engine/savegameutils.h"

namespace hv {

std::string FormatMB(int64_t bytes, char decimalSeparator) {
  // bytes / 2^20 has a finite decimal expansion, so the rounding is done exactly in
  // integers: hundredths of a megabyte, the remainder deciding the half.
  const bool negative = bytes < 0;
  // Widened to 128 bits before the sign is turned, as the lowest int64_t has no positive
  // counterpart in 64 bits; the product with 100 fits too.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(negative ? -static_cast<__int128>(bytes) : bytes) * 100;
  constexpr unsigned __int128 kMiB = 1u << 20;
  unsigned __int128 hundredths = scaled / kMiB;
  // 5243 bytes leave 524300, which doubled reaches 1048576 and gives 0.01; 5242 bytes fall short
  // and give 0.00.
  if ((scaled % kMiB) * 2 >= kMiB) ++hundredths;
  const auto whole = static_cast<uint64_t>(hundredths / 100);
  const auto cents = static_cast<unsigned>(hundredths % 100);
  // The sign is chosen after rounding, so -5242 bytes give "0.00", not "-0.00".
  std::string text = (negative && hundredths != 0) ? "-" : "";
  text += std::to_string(whole);
  text += decimalSeparator;
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return text;
}

std::vector<std::string> ReportLines(int64_t originalSize, int64_t finalSize, int32_t totalFileCount,
                                     int32_t duplicatesReplaced, char decimalSeparator) {
  return {
      "Original Size On Disk: " + FormatMB(originalSize, decimalSeparator) + " MB.",
      "Final Size On Disk: " + FormatMB(finalSize, decimalSeparator) + " MB.",
      "Saved Size On Disk: " + FormatMB(originalSize - finalSize, decimalSeparator) + " MB.",
      "Total Files Processed: " + std::to_string(totalFileCount),
      "Duplicate Files Replaced: " + std::to_string(duplicatesReplaced),
      "Unique Files: " + std::to_string(static_cast<int64_t>(totalFileCount) - duplicatesReplaced),
  };
}

std::vector<std::string> ReportNoteLines(const TReportNotes& notes, char decimalSeparator) {
  std::vector<std::string> lines;
  if (notes.DriveFull) lines.push_back("The drive is full: the run stopped early.");
  // Free space that fell meanwhile (another program wrote) counts as nothing freed, so a
  // saving under the margin is never told apart from it.
  constexpr int64_t kClearlyApart = 1 << 20;
  if (notes.DriveFreed && notes.Saved > 0) {
    const int64_t freed = std::max<int64_t>(0, *notes.DriveFreed);
    // With 100 MiB saved, 89 freed is told (890 < 900, 11 apart). With 5 saved and 4 freed it is
    // not: exactly 1 MiB apart is not enough.
    if (freed * 10 < notes.Saved * 9 && notes.Saved - freed > kClearlyApart)
      lines.push_back("The drive freed only " + FormatMB(freed, decimalSeparator) +
                      " MB: names outside the folder, snapshots or clones still hold the rest.");
  }
  return lines;
}

std::vector<std::string> RunReportLines(const THVSaveGameOpt& run, char decimalSeparator) {
  std::vector<std::string> lines =
      ReportLines(run.OriginalSize, run.FinalSize, run.TotalFileCount, run.DuplicatesReplaced, decimalSeparator);
  TReportNotes notes;
  notes.DriveFull = run.DriveFull;
  notes.Saved = run.OriginalSize - run.FinalSize;
  notes.DriveFreed = run.DriveFreed;
  for (std::string& line : ReportNoteLines(notes, decimalSeparator)) lines.push_back(std::move(line));
  return lines;
}

char DecimalSeparatorFrom(const std::string& localeSeparator) {
  // A separator of several bytes in UTF-8 cannot fit the single char FormatMB inserts.
  return localeSeparator.size() == 1 ? localeSeparator[0] : '.';
}

}  // namespace hv
