/*
 * Makes folder paths absolute and finds the first reason that keeps a folder from being used. The
 * check goes from missing to not a folder, unreadable and not writable, so a later answer implies
 * that the earlier tests passed. The questions about cloud folders and system guards are answered
 * with a plain no.
 */
#include "platform/folderaccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/fdhandle.h"

namespace hv {

std::string FullFolderPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string current(PATH_MAX, '\0');
  // Without a current folder to build on, the path stays relative.
  if (!::getcwd(current.data(), current.size())) return path;
  current.resize(std::strlen(current.c_str()));
  // "." and leading "./" name the current folder itself.
  std::string rest = path;
  while (rest == "." || rest.rfind("./", 0) == 0) rest.erase(0, rest == "." ? 1 : 2);
  if (rest.empty()) return current;
  // The root already ends in a slash: "./a" gives "/a" there, and "/home/a" in "/home".
  return (current == "/" ? std::string() : current) + "/" + rest;
}

bool UnderCloudSyncRoot(const std::string&) { return false; }

bool SystemGuardsFolders() { return false; }

TFolderCheck CheckFolderAccess(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a folder passes as a folder.
  if (::stat(path.c_str(), &st) != 0) return {TFolderAccess::Missing, errno};
  if (!S_ISDIR(st.st_mode)) return {TFolderAccess::NotFolder, ENOTDIR};
  // Listing needs the folder opened and read; an open alone succeeds without the search bit.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return {TFolderAccess::Unreadable, errno};
  TFdHandle dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return {TFolderAccess::Unreadable, errno};
  // AT_EACCESS asks for the effective user, the one that later opens and writes are judged by.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return {TFolderAccess::NotWritable, errno};
  return {};
}

}  // namespace hv
