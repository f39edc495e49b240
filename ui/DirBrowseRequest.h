#pragma once
// The request the folder dialog's window is opened with, and the pure rules that build it
// from the component's properties: the BIF flags, the root of the tree, the centring
// formula and the 255-byte cut. No Qt here, so these rules are tested without a window.
#include <cstdint>
#include <functional>
#include <string>

#include "ui/DirBrowseTypes.h"

namespace hv {

constexpr uint32_t BIF_RETURNONLYFSDIRS = bif::kReturnOnlyFsDirs;
constexpr uint32_t BIF_DONTGOBELOWDOMAIN = bif::kDontGoBelowDomain;
constexpr uint32_t BIF_STATUSTEXT = bif::kStatusText;
constexpr uint32_t BIF_RETURNFSANCESTORS = bif::kReturnFsAncestors;
constexpr uint32_t BIF_NEWDIALOGSTYLE = bif::kNewDialogStyle;
constexpr uint32_t BIF_BROWSEFORCOMPUTER = bif::kBrowseForComputer;
constexpr uint32_t BIF_BROWSEFORPRINTER = bif::kBrowseForPrinter;
constexpr uint32_t BIF_BROWSEINCLUDEFILES = bif::kBrowseIncludeFiles;

// Where the tree starts: a folder of the file system ("/" is the top of the namespace),
// the computers of the network, or the printers.
enum class TBrowseRootKind : uint8_t { FileSystem, Network, Printers };

struct TBrowseRoot {
  TBrowseRootKind Kind = TBrowseRootKind::FileSystem;
  std::string Path = "/";  // only for FileSystem
  bool operator==(const TBrowseRoot&) const = default;
};

// The properties that decide the flags and the root.
struct TBrowseOptions {
  TBDirFlag UserFlag = TBDirFlag::bifBrowseFolders;
  TBStartFlag StartFlag = TBStartFlag::ciNone;
  bool StatusMsg = false;
  bool NewStyle = false;
  bool BelowDomain = false;
  bool FSAncestors = false;
  bool RootDir = false;
  TPathName StartDir;
};

struct TBrowseRequest {
  uint32_t Flags = 0;
  TBrowseRoot Root;
};

// Flags from UserFlag and the Booleans; root from StartFlag, replaced by the network or
// the printers for those UserFlags, and by StartDir when RootDir is set and StartDir is
// not empty (the top of the namespace when StartDir is not an existing folder).
TBrowseRequest BuildBrowseRequest(const TBrowseOptions& options);

// An absolute path with repeated and trailing "/" removed; empty when path is not
// absolute. Paths stay bytes: nothing is decoded or resolved.
std::string NormalizePath(const std::string& path);

// The messages the window sends its callback.
enum class TBrowseMessage : uint8_t { BFFM_INITIALIZED = 1, BFFM_SELCHANGED = 2 };

struct TWindowRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// What the callback may do to the open window.
class TBrowseTarget {
public:
  virtual ~TBrowseTarget() = default;
  // Selects the item of that path; false when it is not in the tree.
  virtual bool SetSelection(const std::string& path) = 0;
  virtual void EnableOK(bool enable) = 0;
  virtual bool OKEnabled() const = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // The window's outer frame, and moving it there keeping its size.
  virtual TWindowRect WindowRect() const = 0;
  virtual void MoveWindow(int left, int top) = 0;
};

// Called on opening with value empty and data = TBrowseInfo::Data, and on each change of
// the selection with value = the new item's file-system path (empty when it has none).
using TBrowseCallback = std::function<int(TBrowseTarget& wnd, TBrowseMessage msg, const std::string& value, const std::string& data)>;

// The request handed to the window.
struct TBrowseInfo {
  std::string Title;
  uint32_t Flags = 0;
  TBrowseRoot Root;
  TBrowseCallback Callback;
  std::string Data;  // the start folder, handed back with BFFM_INITIALIZED
};

}  // namespace hv
