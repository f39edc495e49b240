/*
 * Builds the sentences and report lines of a restore from plain numbers, holding no state and
 * changing nothing. The space texts pass their sizes through FormatGroupedMB, which groups what
 * FormatMB gives; the final report uses FormatMB directly, so its sizes stay ungrouped.
 */
#include "engine/restorereport.h"

#include "engine/reportformat.h"

namespace hv {

std::string FormatGroupedMB(int64_t bytes, char decimalSeparator) {
  const std::string plain = FormatMB(bytes, decimalSeparator);
  const char group = decimalSeparator == ',' ? '.' : ',';
  const size_t sign = plain.starts_with('-') ? 1 : 0;
  // Relies on FormatMB ending in a separator and exactly two decimals: in "1204.50" the point is
  // at 4.
  const size_t point = plain.size() - 3;
  std::string text = plain.substr(point);
  // Works from the last whole digit to the first, adding a separator only when another digit
  // follows. "1204.50" grows from ".50" to "204.50", then ",204.50" and "1,204.50"; "204.50" gets
  // none. Stopping at sign keeps "-204.50" from becoming "-,204.50".
  for (size_t digits = 0, at = point; at > sign; --at, ++digits) {
    if (digits > 0 && digits % 3 == 0) text.insert(text.begin(), group);
    text.insert(text.begin(), plain[at - 1]);
  }
  return plain.substr(0, sign) + text;
}

std::string RestoreSpaceText(int64_t needed, int64_t free, char decimalSeparator) {
  return "Restoring needs about " + FormatGroupedMB(needed, decimalSeparator) +
         " MB of free space; this drive has " + FormatGroupedMB(free, decimalSeparator) + " MB free.";
}

std::string RestoreWarningText(int32_t names, int32_t uncompress, int64_t needed, std::optional<int64_t> free,
                               bool keepCompression, char decimalSeparator) {
  std::string text =
      "This will give every file in this folder and all subfolders that shares its data with another file a copy "
      "of its own";
  text += keepCompression ? ".\n" : ", and switch compression off.\n";
  text += std::to_string(names) + (names == 1 ? " name gets a file of its own" : " names get a file of their own");
  if (!keepCompression)
    text += ", " + std::to_string(uncompress) + (uncompress == 1 ? " file is uncompressed" : " files are uncompressed");
  text += "; this needs about " + FormatGroupedMB(needed, decimalSeparator) + " MB of free space";
  // Tests whether a value is present, not its size: a drive with 0 bytes free still gets this
  // clause.
  if (free) text += "; this drive has " + FormatGroupedMB(*free, decimalSeparator) + " MB free";
  text += ".\nDo you wish to continue?";
  return text;
}

std::vector<std::string> RestoreReportLines(const TRestoreReport& report, char decimalSeparator) {
  std::vector<std::string> lines = {
      "Original Size On Disk: " + FormatMB(report.OriginalSize, decimalSeparator) + " MB.",
      "Final Size On Disk: " + FormatMB(report.FinalSize, decimalSeparator) + " MB.",
      "Total Files Processed: " + std::to_string(report.TotalFileCount),
      "Names Given A File Of Their Own: " + std::to_string(report.NamesSplit),
      "Files Uncompressed: " + std::to_string(report.Uncompressed),
  };
  if (report.DriveFull) lines.push_back("The drive is full: the restore stopped early.");
  return lines;
}

}  // namespace hv
