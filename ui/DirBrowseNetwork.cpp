/*
 * Finds the computers and print queues that the folder dialog can offer. Mount table entries are
 * filtered by file system type, and the source text of each is split into host and share; sources
 * that do not fit the expected form are dropped. Print queues come from the printcap file, or from
 * the output of lpstat when that file gives no text.
 */
#include "ui/DirBrowseNetwork.h"

#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "platform/posix/hostname.h"
#include "platform/posix/mounttable.h"

namespace hv {

namespace {

constexpr int kLpstatTimeoutMs = 2000;

// A file that is missing or cannot be opened gives an empty string, which ReadPrinters takes as
// the sign to try lpstat.
std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

enum class TShareKind : uint8_t { None, Colon, Unc };

TShareKind KindOf(const std::string& fsType) {
  static const std::set<std::string> colon{"nfs", "nfs4", "fuse.sshfs", "sshfs"};
  static const std::set<std::string> unc{"cifs", "smb3", "smbfs"};
  if (colon.count(fsType)) return TShareKind::Colon;
  if (unc.count(fsType)) return TShareKind::Unc;
  return TShareKind::None;
}

// "host:/path", "[v6addr]:/path" or "user@host:path" -> host and path.
bool SplitColonSource(const std::string& source, std::string& host, std::string& share) {
  std::string rest = source;
  const size_t at = rest.find('@');
  // An "@" marks a user name only ahead of the first colon: "user@host:dir" loses "user@", while
  // "host:/a@b" stays whole.
  if (at != std::string::npos && at < rest.find(':')) rest = rest.substr(at + 1);
  size_t colon;
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    // The address has colons of its own, so the bracket marks its end. In "[fe80::1]:/data" close
    // is 8, the host is the 7 characters after the bracket, and the share starts behind the colon
    // at 9.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
    host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = rest.find(':');
    if (colon == std::string::npos) return false;
    host = rest.substr(0, colon);
  }
  share = rest.substr(colon + 1);
  return !host.empty();
}

// "//host/share/sub" (or with backslashes) -> host and "share/sub".
bool SplitUncSource(std::string source, std::string& host, std::string& share) {
  std::replace(source.begin(), source.end(), '\\', '/');
  if (source.rfind("//", 0) != 0) return false;
  // The search starts behind the two leading slashes. For "//host/share/sub" it finds 6, giving
  // "host" and "share/sub"; "//host" alone gives an empty share.
  const size_t slash = source.find('/', 2);
  host = source.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
  share = slash == std::string::npos ? std::string() : source.substr(slash + 1);
  return !host.empty();
}

std::vector<TNetworkShare> NetworkSharesOf(const std::vector<TMountEntry>& mounts) {
  std::vector<TNetworkShare> shares;
  for (const TMountEntry& mount : mounts) {
    const TShareKind kind = KindOf(mount.FileSystem);
    TNetworkShare share;
    share.MountPoint = mount.MountPoint;
    const bool ok = kind == TShareKind::Colon ? SplitColonSource(mount.Source, share.Host, share.Share)
                  : kind == TShareKind::Unc   ? SplitUncSource(mount.Source, share.Host, share.Share)
                                              : false;
    if (ok) shares.push_back(std::move(share));
  }
  return shares;
}

}  // namespace

std::vector<TNetworkShare> ParseNetworkMounts(const std::string& mountTable) {
  return NetworkSharesOf(ParseMounts(mountTable));
}

std::vector<TNetworkShare> ReadNetworkMounts() { return NetworkSharesOf(ReadMountTable().Entries); }

std::vector<std::string> ParsePrintcap(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  std::string line;
  bool continued = false;
  while (std::getline(lines, line)) {
    const bool startsEntry = !continued && !line.empty() && line[0] != '#' && line[0] != ' ' &&
                             line[0] != '\t' && line[0] != ':' && line[0] != '|';
    // Updated for skipped lines too, so an entry spread over three or more lines still counts as
    // one.
    continued = !line.empty() && line.back() == '\\';
    if (!startsEntry) continue;
    // The name ends at an alias, a field or a continuation mark: "lp|Office:\" gives "lp". A line
    // without any of them is taken whole.
    const std::string name = line.substr(0, line.find_first_of("|:\\"));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::vector<std::string> ReadPrinters() {
  const std::string printcap = ReadWholeFile("/etc/printcap");
  if (!printcap.empty()) return ParsePrintcap(printcap);
  const QString lpstat = QStandardPaths::findExecutable("lpstat");
  if (lpstat.isEmpty()) return {};
  QProcess process;
  process.start(lpstat, {"-e"});
  if (!process.waitForFinished(kLpstatTimeoutMs)) {
    process.kill();
    // Waits for the killed process to end, so that the QProcess is not destroyed while it still
    // runs.
    process.waitForFinished();
    return {};
  }
  std::vector<std::string> names;
  std::istringstream lines(process.readAllStandardOutput().toStdString());
  std::string line;
  while (std::getline(lines, line))
    if (!line.empty()) names.push_back(line);
  return names;
}

// Falls back to "localhost", so the result is not empty and the network tree can show this
// computer.
std::string LocalHostName() {
  const std::string name = HostName();
  return name.empty() ? "localhost" : name;
}

}  // namespace hv
