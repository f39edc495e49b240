#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// The report's number formats, shared by the window and the command-line driver.

// bytes / 1,048,576 with exactly two decimals, halves rounded away from zero, a minus sign
// when negative, no thousands separators, decimalSeparator between the two parts.
std::string FormatMB(int64_t bytes, char decimalSeparator);

// The six lines of a run's report, in order, without line ends.
std::vector<std::string> ReportLines(int64_t originalSize, int64_t finalSize, int32_t totalFileCount,
                                     int32_t duplicatesReplaced, char decimalSeparator);

// What a run's report says after its six lines, for what the sizes alone do not tell.
struct TReportNotes {
  bool DriveFull = false;  // the replacement pass stopped on a full drive
  int64_t Saved = 0;       // the report's saved size on disk
  // What the drive's free space grew by during the run, where known. Clearly less than
  // Saved (under 90% of it, and more than 1 MiB apart) is told: the data of the copies is
  // still held elsewhere.
  std::optional<int64_t> DriveFreed;
};

// The lines after the six, in order, without line ends; none for a run that needs none.
std::vector<std::string> ReportNoteLines(const TReportNotes& notes, char decimalSeparator);

class THVSaveGameOpt;

// A finished run's whole report: the six lines of its results, then its note lines.
std::vector<std::string> RunReportLines(const THVSaveGameOpt& run, char decimalSeparator);

// The separator to use from the locale's decimal separator text: its only character, or
// "." when it is empty or longer than one character (byte).
char DecimalSeparatorFrom(const std::string& localeSeparator);

}  // namespace hv
