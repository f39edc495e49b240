#include "ui/DirBrowseRequest.h"

#include "platform/dirstream.h"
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

uint32_t UserFlagBits(TBDirFlag flag) {
  switch (flag) {
    case TBDirFlag::bifBrowseFolders: return BIF_RETURNONLYFSDIRS;
    case TBDirFlag::bifBrowseFiles: return BIF_BROWSEINCLUDEFILES;
    case TBDirFlag::bifBrowseComputer: return BIF_BROWSEFORCOMPUTER;
    case TBDirFlag::bifBrowsePrinter: return BIF_BROWSEFORPRINTER;
  }
  return 0;
}

}  // namespace

TBrowseRequest BuildBrowseRequest(const TBrowseOptions& options) {
  TBrowseRequest request;
  request.Root = FolderRoot(StartFlagPath(options.StartFlag));
  request.Flags = UserFlagBits(options.UserFlag);
  if (options.UserFlag == TBDirFlag::bifBrowseComputer) request.Root = {TBrowseRootKind::Network, {}};
  if (options.UserFlag == TBDirFlag::bifBrowsePrinter) request.Root = {TBrowseRootKind::Printers, {}};
  if (options.StatusMsg) request.Flags |= BIF_STATUSTEXT;
  if (options.NewStyle) request.Flags |= BIF_NEWDIALOGSTYLE;
  if (options.BelowDomain) request.Flags |= BIF_DONTGOBELOWDOMAIN;
  if (options.FSAncestors) request.Flags |= BIF_RETURNFSANCESTORS;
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

TPathName CutPathName(const std::string& s) { return s.substr(0, kPathNameMax); }

TScreenPoint CenteredOrigin(int screenW, int screenH, int winW, int winH) {
  // C++ division truncates toward zero, which is the rounding wanted here.
  return {screenW / 2 - winW / 2, screenH / 2 - winH / 2};
}

}  // namespace hv
