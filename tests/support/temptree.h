#pragma once
#include <string>
#include <vector>

namespace hvtest {

// A temporary folder tree, removed with everything in it when the object goes out of
// scope. Paths given to the members are relative to Root(); missing folders are made.
class TTempTree {
public:
  // Creates a fresh folder below base (default: TMPDIR or /tmp).
  explicit TTempTree(const std::string& base = "");
  ~TTempTree();
  TTempTree(const TTempTree&) = delete;
  TTempTree& operator=(const TTempTree&) = delete;

  const std::string& Root() const { return FRoot; }
  // Root() followed by "/": the form the optimizer takes.
  std::string RunPath() const { return FRoot + "/"; }
  std::string Path(const std::string& rel) const { return FRoot + "/" + rel; }

  void Write(const std::string& rel, const std::string& bytes, unsigned mode = 0644);
  void MakeFolder(const std::string& rel);
  void HardLink(const std::string& existingRel, const std::string& newRel);
  void Symlink(const std::string& target, const std::string& rel);
  void Fifo(const std::string& rel);
  std::string Read(const std::string& rel) const;

  // One row per entry below Root(), sorted by path: "path links size Gn" for a file, where
  // Gn labels the inode (G1 for the first inode in path order, ...); "path/ dir" for a
  // folder; "path -> target" for a symbolic link; "path special" for anything else.
  std::vector<std::string> Listing() const;
  // sha256-free content oracle: path and full content of every regular file, sorted.
  std::vector<std::pair<std::string, std::string>> Contents() const;

private:
  std::string FRoot;
};

// Makes empty files of the given names in the folder rel and returns the names in the
// order a walk meets them (the file system's order). Writing the files in that order
// keeps it, whether the file system orders names by hash or by creation.
std::vector<std::string> WalkOrder(TTempTree& tree, const std::string& rel, std::vector<std::string> names);

// Removes a tree without following links (also read-only folders' contents as root).
void RemoveTree(const std::string& path);

}  // namespace hvtest
