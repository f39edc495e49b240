#include "ui/DirBrowseRequest.h"

#include "platform/posix/dirstream.h"
#include "ui/DirBrowseStartFlags.h"

namespace hv {

namespace {

bool IsFolder(const std::string& path) {
  return !path.empty() && EntryTypeOf(path) == TEntryType::Folder;
}

// A path the tree can start at, or the top of the namespace when it cannot: the lookup of
// a start flag and the parsing of a start folder both end there when they fail.
TBrowseRoot FolderRoot(const std::string& path) {
  const std::string normal = NormalizePath(path);
  TBrowseRoot root;
  if (IsFolder(normal)) root.Path = normal;
  return root;
}

}  // namespace

TBrowseRequest BuildBrowseRequest(const TBrowseOptions& options) {
  TBrowseRequest request;
  request.Root = FolderRoot(StartFlagPath(options.StartFlag));
  request.Flags =
      BrowseFlags(options.UserFlag, options.StatusMsg, options.NewStyle, options.BelowDomain, options.FSAncestors);
  if (options.UserFlag == TBDirFlag::bifBrowseComputer) request.Root = {TBrowseRootKind::Network, {}};
  if (options.UserFlag == TBDirFlag::bifBrowsePrinter) request.Root = {TBrowseRootKind::Printers, {}};
  if (options.RootDir && !options.StartDir.empty()) request.Root = FolderRoot(options.StartDir);
  return request;
}

std::string NormalizePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  std::string out;
  out.reserve(path.size());
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace hv
