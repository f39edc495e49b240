/*
 * Builds, changes and reads back a real folder tree through POSIX calls and std::filesystem. The
 * constructor makes a root of its own, the members work on paths relative to it, and the
 * destructor hands the root to RemoveTree. Steps that build the tree throw when the system refuses
 * them, so that a test does not go on with half a tree, while Identity, Links and Size answer a
 * missing name with a value. Listing only gathers what lstat tells; the sorting and the labels are
 * left to ListingRows.
 */
#include "tests/support/temptree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace hvtest {

namespace {

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("test tree: " + what);
}

void MakeParents(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
}

}  // namespace

TTempTree::TTempTree(const std::string& base) {
  std::string dir = base;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    dir = tmp && *tmp ? tmp : "/tmp";
  }
  std::string pattern = dir + "/hvtree-XXXXXX";
  // mkdtemp writes the unique name over the six X in place, so pattern holds the real path
  // afterwards. When this throws, no destructor runs, as the object was not completed.
  Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp in " + dir);
  FRoot = pattern;
}

TTempTree::~TTempTree() { RemoveTree(FRoot); }

std::string TTempTree::RunPath() const { return FRoot + "/"; }

std::string TTempTree::Path(const std::string& rel) const { return FRoot + "/" + rel; }

std::string TTempTree::Relative(const std::string& path) const {
  // The trailing "/" of RunPath keeps siblings out: with the root /tmp/hvtree-abc123,
  // "/tmp/hvtree-abc123/a/b" gives "a/b", but "/tmp/hvtree-abc1234/a" comes back unchanged.
  return path.rfind(RunPath(), 0) == 0 ? path.substr(RunPath().size()) : path;
}

void TTempTree::Write(const std::string& rel, const std::string& bytes, unsigned mode) {
  const std::string path = Path(rel);
  MakeParents(path);
  ::unlink(path.c_str());
  // The old name is gone by now, so this makes a new file and other hard links of the old one keep
  // their bytes. The mode 0600 holds only while writing; fchmod then sets the wanted bits exactly,
  // untouched by the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Check(fd >= 0, "create " + rel);
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than it was given, so each round goes on from done.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    Check(n > 0, "write " + rel);
    done += static_cast<size_t>(n);
  }
  ::fchmod(fd, mode);
  ::close(fd);
}

void TTempTree::MakeFolder(const std::string& rel) { fs::create_directories(Path(rel)); }

void TTempTree::HardLink(const std::string& existingRel, const std::string& newRel) {
  MakeParents(Path(newRel));
  Check(::link(Path(existingRel).c_str(), Path(newRel).c_str()) == 0, "link " + newRel);
}

bool TTempTree::Symlink(const std::string& target, const std::string& rel) {
  MakeParents(Path(rel));
  // The target is stored as given: it need not exist, and a relative one is resolved from the
  // link's own folder.
  Check(::symlink(target.c_str(), Path(rel).c_str()) == 0, "symlink " + rel);
  return true;
}

void TTempTree::Fifo(const std::string& rel) {
  MakeParents(Path(rel));
  Check(::mkfifo(Path(rel).c_str(), 0644) == 0, "mkfifo " + rel);
}

std::string TTempTree::Read(const std::string& rel) const {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(Path(rel), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void TTempTree::MoveOut(const std::string& rel, const std::string& newPath) {
  MakeParents(newPath);
  // rename works only within one file system; a newPath on another one makes this throw.
  Check(::rename(Path(rel).c_str(), newPath.c_str()) == 0, "rename " + rel);
}

void TTempTree::Remove(const std::string& rel) { Check(::unlink(Path(rel).c_str()) == 0, "unlink " + rel); }

bool TTempTree::GiveOtherOwner(const std::string& rel) {
  return ::geteuid() == 0 && ::chown(Path(rel).c_str(), 1000, 1000) == 0;
}

TFileKey TTempTree::Identity(const std::string& rel) const {
  struct stat st;
  // lstat gives the identity of a symbolic link itself, not of the file it leads to.
  if (::lstat(Path(rel).c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

uint32_t TTempTree::Links(const std::string& rel) const {
  struct stat st;
  return ::lstat(Path(rel).c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_nlink) : 0;
}

int64_t TTempTree::Size(const std::string& rel) const {
  struct stat st;
  return ::lstat(Path(rel).c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::vector<std::string> TTempTree::Listing() const {
  std::vector<TListingEntry> entries;
  for (auto it = fs::recursive_directory_iterator(FRoot); it != fs::recursive_directory_iterator(); ++it) {
    TListingEntry entry;
    entry.Rel = it->path().lexically_relative(FRoot).string();
    struct stat st;
    // stat would follow a symbolic link and fail on one whose target is missing. Whatever is no
    // folder, link or regular file, such as a pipe, keeps the default kind Special.
    Check(::lstat(Path(entry.Rel).c_str(), &st) == 0, "lstat " + entry.Rel);
    if (S_ISDIR(st.st_mode)) {
      entry.Kind = TListingEntry::TKind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
      entry.Kind = TListingEntry::TKind::Link;
      entry.Target = fs::read_symlink(Path(entry.Rel)).string();
    } else if (S_ISREG(st.st_mode)) {
      entry.Kind = TListingEntry::TKind::File;
      entry.Identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
      entry.Links = st.st_nlink;
      entry.Size = static_cast<uint64_t>(st.st_size);
    }
    entries.push_back(std::move(entry));
  }
  return ListingRows(std::move(entries));
}

std::vector<std::pair<std::string, std::string>> TTempTree::Contents() const {
  std::vector<std::pair<std::string, std::string>> contents;
  // is_regular_file follows a link to its target, so the is_symlink test is what keeps links to
  // files out.
  for (auto it = fs::recursive_directory_iterator(FRoot); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink()) {
      const std::string rel = it->path().lexically_relative(FRoot).string();
      contents.emplace_back(rel, Read(rel));
    }
  std::sort(contents.begin(), contents.end());
  return contents;
}

std::vector<std::string> WalkOrder(TTempTree& tree, const std::string& rel, std::vector<std::string> names) {
  const std::string folder = rel.empty() ? "" : rel + "/";
  for (const std::string& name : names) tree.Write(folder + name, "");
  std::vector<std::string> order;
  // Write has made the folder if it was missing; with no names given it must exist already, or
  // this throws.
  DIR* dir = ::opendir(tree.Path(rel).c_str());
  Check(dir != nullptr, "opendir " + rel);
  // Other entries of the folder, "." and ".." among them, are passed over.
  while (dirent* d = ::readdir(dir))
    if (std::find(names.begin(), names.end(), d->d_name) != names.end()) order.push_back(d->d_name);
  ::closedir(dir);
  return order;
}

void RemoveTree(const std::string& path) {
  // Errors are dropped because TTempTree's destructor calls this and must not throw. In the loop,
  // chmod comes before the increment, since it is the increment that opens a folder to go down
  // into it.
  std::error_code ignored;
  // Folders made read-only by a test would keep their contents from being removed.
  for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
  fs::remove_all(path, ignored);
}

}  // namespace hvtest
