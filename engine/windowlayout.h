#pragma once
// The main window's layout, which both windows show: the Qt window loads it from
// resources/hvsavegameUnit1.ui, the Win32 window places its controls from these numbers,
// and a test of the Qt window's suite checks that the two agree. Places are at 96 dots
// per inch, in the parent's client area (the window's own: its outer place on the screen,
// which the screen-centre placement replaces).

namespace hv {

struct TPlace {
  int Left, Top, Width, Height;
  bool operator==(const TPlace&) const = default;
};

constexpr TPlace kWindowPlace{345, 246, 651, 162};
constexpr TPlace kButton1Place{8, 8, 75, 25};
constexpr TPlace kProgressPlace{96, 8, 537, 17};
constexpr TPlace kStatusPlace{96, 32, 537, 89};
constexpr TPlace kCompressPlace{8, 48, 73, 17};
constexpr TPlace kRestorePlace{8, 96, 75, 25};  // btnRestore, after chkCompress in the tab order

constexpr char kWindowFontName[] = "MS Sans Serif";
constexpr int kWindowFontPoints = 8;

// The report has six lines; these are the widest a size line and a count line can be,
// by which each window fits its font.
constexpr int kReportLines = 6;
constexpr char kWidestSizeLine[] = "Original Size On Disk: -8796093022208.00 MB.";
constexpr char kWidestCountLine[] = "Duplicate Files Replaced: -2147483648";

// How a folder dialog is set up, each field one of its properties.
struct TFolderDialogSettings {
  const char* Title;  // UTF-8
  bool Centered;      // on the screen, rather than where the system puts it
  bool StatusMsg;     // a status text above the tree
  bool FSAncestors;   // only file-system ancestors may be chosen
  bool BelowDomain;   // no network folder below the domain
  bool RootDir;       // the tree starts at the start folder
};

// DirBrowseDialog1, the dialog the main window asks for the folder with; its other
// properties stay at the dialog's defaults.
constexpr TFolderDialogSettings kDirBrowseDialog1{"Select your Halvane Folder", true, false, false, false, false};

}  // namespace hv
