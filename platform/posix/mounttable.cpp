/*
 * Reads the kernel's mount table and turns its lines into entries. ReadMountTable collects the
 * whole text first and hands it to ParseMountInfo; ParseMounts does the same for the simpler fstab
 * form. Both split a line into fields before undoing the escapes, since an unescaped space would
 * break a field in two.
 */
#include "platform/posix/mounttable.h"

#include <fcntl.h>

#include <cerrno>
#include <sstream>

#include "platform/posix/fdhandle.h"
#include "platform/syscalls.h"

namespace hv {

namespace {

// Runs of blanks count as one separator, so no field is ever empty.
std::vector<std::string> SplitFields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

}  // namespace

std::string UnescapeMountField(const std::string& field) {
  auto isOct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash without three octal digits after it is kept as it is.
    if (field[i] == '\\' && i + 3 < field.size() &&
        isOct(field[i + 1]) && isOct(field[i + 2]) && isOct(field[i + 3])) {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      // Passes the three digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Compares whole items: "ro" is not found in "rw,errors=remount-ro".
bool HasMountOption(const std::string& options, const std::string& option) {
  std::stringstream in(options);
  std::string each;
  while (std::getline(in, each, ','))
    if (each == option) return true;
  return false;
}

std::vector<TMountEntry> ParseMountInfo(const std::string& text) {
  std::vector<TMountEntry> entries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> parts = SplitFields(line);
    // The optional fields after the sixth end at a lone "-"; three fields follow it.
    size_t dash = 0;
    // The search starts behind the six fixed fields, so a "-" among those is not taken for the
    // separator.
    for (size_t i = 6; i < parts.size(); ++i)
      if (parts[i] == "-") {
        dash = i;
        break;
      }
    // 0 means no separator was found, as a real one is at 6 or later. With it at 6, the line needs
    // at least ten fields.
    if (dash == 0 || dash + 3 >= parts.size()) continue;
    TMountEntry entry;
    entry.MountPoint = UnescapeMountField(parts[4]);
    entry.Options = UnescapeMountField(parts[5]);
    entry.FileSystem = UnescapeMountField(parts[dash + 1]);
    entry.Source = UnescapeMountField(parts[dash + 2]);
    entry.SuperOptions = UnescapeMountField(parts[dash + 3]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<TMountEntry> ParseMounts(const std::string& text) {
  std::vector<TMountEntry> entries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::vector<std::string> parts = SplitFields(line);
    if (parts.size() < 3) continue;
    TMountEntry entry;
    entry.Source = UnescapeMountField(parts[0]);
    entry.MountPoint = UnescapeMountField(parts[1]);
    entry.FileSystem = UnescapeMountField(parts[2]);
    // A line of three fields is still an entry, with its options left empty.
    if (parts.size() > 3) entry.Options = UnescapeMountField(parts[3]);
    entries.push_back(std::move(entry));
  }
  return entries;
}

TMountTable ReadMountTable() {
  // Read by the system's calls, not a stream: a stream's buffer throws on a failed read.
  TMountTable table;
  const TFdHandle fd(SysCalls().OpenAt(AT_FDCWD, "/proc/self/mountinfo", O_RDONLY | O_CLOEXEC, 0));
  if (!fd.Valid()) {
    table.Error = errno;
    return table;
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = SysCalls().Read(fd.Get(), buffer, sizeof buffer);
    // A read may return less than the buffer holds, so only 0 marks the end of the table.
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before it gave anything; it is simply repeated.
      if (errno == EINTR) continue;
      table.Error = errno;
      // The text read so far is not parsed, so an error comes with no entries.
      return table;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  table.Entries = ParseMountInfo(text);
  return table;
}

}  // namespace hv
