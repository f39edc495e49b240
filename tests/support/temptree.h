#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace hvtest {

// The identity of a file: its volume and its number on that volume, the same for every
// name (hard link) of the file.
struct TFileKey {
  uint64_t Volume = 0;
  uint64_t Index = 0;
  bool operator==(const TFileKey&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TFileKey& key) {
  return out << key.Volume << ":" << key.Index;
}

// A temporary folder tree, removed with everything in it when the object goes out of
// scope. Paths are UTF-8. Root() and the full paths made from it are written as the
// system writes them (with "\" on Windows), as the optimizer reports them; the relative
// paths given to the members and the rows of Listing() have "/" between names on every
// system. Missing folders are made.
class TTempTree {
public:
  // Creates a fresh folder below base (default: the system's temporary folder).
  explicit TTempTree(const std::string& base = "");
  ~TTempTree();
  TTempTree(const TTempTree&) = delete;
  TTempTree& operator=(const TTempTree&) = delete;

  const std::string& Root() const { return FRoot; }
  // Root() followed by the system's separator: the form the optimizer takes.
  std::string RunPath() const;
  std::string Path(const std::string& rel) const;
  // A full path below Root() (as the optimizer reports one) relative to it, with "/".
  std::string Relative(const std::string& path) const;

  // Writes a file afresh (a name that was a link of another file becomes a file of its
  // own). A mode without write bits makes it read-only (on Windows: the attribute).
  void Write(const std::string& rel, const std::string& bytes, unsigned mode = 0644);
  void MakeFolder(const std::string& rel);
  void HardLink(const std::string& existingRel, const std::string& newRel);
  // False when the system makes no symbolic links here (Wine claims to, but makes none).
  bool Symlink(const std::string& target, const std::string& rel);
  // A named pipe (POSIX systems; elsewhere this throws).
  void Fifo(const std::string& rel);
  std::string Read(const std::string& rel) const;
  // Moves a file or folder of the tree to another path, perhaps outside the tree.
  void MoveOut(const std::string& rel, const std::string& newPath);
  void Remove(const std::string& rel);
  // Gives the file another owner and group where the test may (as root on Linux); false
  // where it cannot, and then nothing changed.
  bool GiveOtherOwner(const std::string& rel);

  TFileKey Identity(const std::string& rel) const;  // zero when the name cannot be opened
  uint32_t Links(const std::string& rel) const;     // 0 when the name cannot be opened
  int64_t Size(const std::string& rel) const;       // -1 when the name cannot be opened

  // One row per entry below Root(), sorted by path: "path links size Gn" for a file, where
  // Gn labels the file's identity (G1 for the first in path order, ...); "path/ dir" for a
  // folder; "path -> target" for a symbolic link; "path special" for anything else.
  std::vector<std::string> Listing() const;
  // Path and full content of every regular file, sorted.
  std::vector<std::pair<std::string, std::string>> Contents() const;

private:
  std::string FRoot;
};

// One entry of a tree as a system read it, for ListingRows.
struct TListingEntry {
  enum class TKind { File, Folder, Link, Special };
  std::string Rel;  // with "/" between names
  TKind Kind = TKind::Special;
  TFileKey Identity;   // a file's
  uint64_t Links = 0;  // a file's
  uint64_t Size = 0;   // a file's
  std::string Target;  // a symbolic link's
};

// The rows of TTempTree::Listing() for the entries, in the order and with the labels it
// gives, on every system.
std::vector<std::string> ListingRows(std::vector<TListingEntry> entries);

// Makes empty files of the given names in the folder rel and returns the names in the
// order a walk meets them (the file system's order). Writing the files in that order
// keeps it, whether the file system orders names by hash or by creation.
std::vector<std::string> WalkOrder(TTempTree& tree, const std::string& rel, std::vector<std::string> names);

// Removes a tree without following links (also read-only folders' and files' contents).
void RemoveTree(const std::string& path);

}  // namespace hvtest
