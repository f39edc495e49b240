#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv {

// The texts of a restore, shared by the command-line driver and the windows. Sizes are
// in MB of 1,048,576 bytes with two decimals and the locale's decimal separator
// (FormatMB).

// A size as the space texts give it: FormatMB's, with its whole part grouped by
// thousands ("1,204.50"; "1.204,50" where the decimal separator is a comma).
std::string FormatGroupedMB(int64_t bytes, char decimalSeparator);

// The refusal when the drive cannot hold what the restore needs:
// "Restoring needs about X MB of free space; this drive has Y MB free."
std::string RestoreSpaceText(int64_t needed, int64_t free, char decimalSeparator);

// The warning asked before a restore changes anything, lines joined by "\n": what will
// happen, how many names and files, and the space it needs against the space free (free
// left out where the system cannot tell it).
std::string RestoreWarningText(int32_t names, int32_t uncompress, int64_t needed, std::optional<int64_t> free,
                               bool keepCompression, char decimalSeparator);

// What a finished restore reports.
struct TRestoreReport {
  int64_t OriginalSize = 0;
  int64_t FinalSize = 0;
  int32_t TotalFileCount = 0;
  int32_t NamesSplit = 0;
  int32_t Uncompressed = 0;
  bool DriveFull = false;  // stopped early on a full drive
};

// Its lines, without line ends: the sizes before and after, the files processed, the
// names given a file of their own and the files uncompressed; then, where the restore
// stopped on a full drive, a line saying so.
std::vector<std::string> RestoreReportLines(const TRestoreReport& report, char decimalSeparator);

}  // namespace hv
