#pragma once
// The numbers of the report's lines and of the warning's preview line, for comparing the
// two whatever the locale's separators.
#include <regex>
#include <string>
#include <vector>

namespace hvtest {

// The numbers a line holds, in order, as plain digits with "." before the decimals: the
// groups of three digits that the locale sets apart are joined, and two digits after a
// separator are the decimals of a size in MB.
inline std::vector<std::string> NumbersIn(const std::string& line) {
  static const std::regex kNumber(R"((\d+(?:(?:,|\.|'| |\xc2\xa0|\xe2\x80\xaf)\d{3}(?!\d))*)(?:[.,](\d{2})(?!\d))?)");
  std::vector<std::string> numbers;
  for (auto match = std::sregex_iterator(line.begin(), line.end(), kNumber); match != std::sregex_iterator(); ++match) {
    std::string number;
    for (const char c : (*match)[1].str())
      if (c >= '0' && c <= '9') number += c;
    if ((*match)[2].matched) number += "." + (*match)[2].str();
    numbers.push_back(number);
  }
  return numbers;
}

// The first number after label in text (a report, one line each), as NumbersIn gives it.
inline std::string ReportNumber(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return "(no " + label + ")";
  const size_t from = at + label.size();
  const size_t end = text.find_first_of("\r\n", from);
  const std::vector<std::string> numbers = NumbersIn(text.substr(from, end == std::string::npos ? end : end - from));
  return numbers.empty() ? "(no number)" : numbers.front();
}

// The numbers the preview line promises, from a report of the same tree (a dry run's):
// its copies, of how many files, and the MB freed; for a tree without copies, the file
// count alone (none for no files).
inline std::vector<std::string> PromisedNumbers(const std::string& report) {
  const std::string files = ReportNumber(report, "Total Files Processed: ");
  const std::string copies = ReportNumber(report, "Duplicate Files Replaced: ");
  if (copies != "0") return {copies, files, ReportNumber(report, "Saved Size On Disk: ")};
  if (files == "0") return {};
  return {files};
}

}  // namespace hvtest
