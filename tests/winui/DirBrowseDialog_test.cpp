// The folder dialog over the shell's real folder browser, driven by window messages, over
// real temporary trees.
//
// A behaviour that the Qt dialog's suite (tests/ui/DirBrowseDialog_test.cpp) tests too has
// the same test name there (DirNameKeepsTheFirst255 counts UTF-16 units here and bytes
// there, each system's unit of a name). The other tests are the shell browser's own: its
// flags, its special folders, the items without a path and the thread's apartment; the
// Qt suite's are those of the dialog's own folder tree (its model, its network names, its
// folder styles), which the shell's browser has on Windows. DirBrowseRequest's rules for
// the tree's root are tested here through the browser
// (TreeStartsAtTheRootOfUserFlagStartFlagAndStartDir) and there on their own.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"
#include <commctrl.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/widepath.h"
#include "platform/win32/windowbase.h"
#include "tests/support/temptree.h"
#include "winui/DirBrowseDialog.h"
#include "winui/DirBrowseRequest.h"

namespace {

using hv::TBDirFlag;
using hv::TBStartFlag;
using hv::TDirBrowseDialog;

constexpr UINT kWatchdogMs = 20000;
constexpr UINT_PTR kFindTimer = 1;
constexpr UINT_PTR kWatchdogTimer = 2;

std::wstring W(const std::string& utf8) { return hv::Widen(utf8); }

// The browser's window of this thread that owner owns, once it is shown.
HWND FindBrowser(HWND owner) {
  struct TSearch {
    HWND Owner;
    HWND Found;
  } search{owner, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND wnd, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<TSearch*>(data);
        wchar_t name[16] = {};
        GetClassNameW(wnd, name, 16);
        if (std::wstring(name) != L"#32770" || GetWindow(wnd, GW_OWNER) != s.Owner || !IsWindowVisible(wnd)) return TRUE;
        s.Found = wnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// The application's hidden owner window, as the program has one, and the driver of the
// open browser: a timer of this window finds the browser it owns and runs the test's steps
// on it; a watchdog cancels a browser the steps left open, so a failing step ends the test
// instead of hanging it.
class TBrowserDriver : public hv::TWindowBase<TBrowserDriver> {
public:
  TBrowserDriver() {
    CreateBound({L"HvDirBrowseTestOwner"}, {0, L"Hvsavegameopt", WS_OVERLAPPED, 0, 0, 120, 80});
  }

  HWND Handle() const { return FHandle; }

  // Runs dlg.Execute() while steps act on the open browser.
  bool Run(TDirBrowseDialog& dlg, std::function<void(HWND)> steps) {
    FSteps = std::move(steps);
    FRan = false;
    // Stopped on every way out, an exception of Execute() too.
    struct TTimers {
      HWND Wnd;
      ~TTimers() {
        KillTimer(Wnd, kFindTimer);
        KillTimer(Wnd, kWatchdogTimer);
      }
    } timers{FHandle};
    SetTimer(FHandle, kFindTimer, 20, nullptr);
    SetTimer(FHandle, kWatchdogTimer, kWatchdogMs, nullptr);
    const bool result = dlg.Execute();
    EXPECT_TRUE(FRan) << "the browser never showed";
    EXPECT_EQ(FindBrowser(FHandle), nullptr);
    return result;
  }

private:
  friend class hv::TWindowBase<TBrowserDriver>;
  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
      OnTimer(wParam);
      return 0;
    }
    return DefaultMessage(msg, wParam, lParam);
  }

  void OnTimer(UINT_PTR id) {
    HWND browser = FindBrowser(FHandle);
    if (!browser) return;
    KillTimer(FHandle, id);
    if (id == kWatchdogTimer) {
      ADD_FAILURE() << "browser left open";
      PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    FRan = true;
    FSteps(browser);
  }

  std::function<void(HWND)> FSteps;
  bool FRan = false;
};

std::wstring WindowText(HWND wnd) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(wnd)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(wnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassName(HWND wnd) {
  wchar_t name[64] = {};
  GetClassNameW(wnd, name, 64);
  return name;
}

// Every descendant window of the browser.
std::vector<HWND> Descendants(HWND browser) {
  std::vector<HWND> all;
  EnumChildWindows(
      browser,
      [](HWND wnd, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(wnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

HWND Tree(HWND browser) {
  for (HWND wnd : Descendants(browser))
    if (ClassName(wnd) == WC_TREEVIEWW) return wnd;
  return nullptr;
}

std::wstring ItemText(HWND tree, HTREEITEM item) {
  wchar_t text[MAX_PATH] = {};
  TVITEMW tvi = {};
  tvi.mask = TVIF_TEXT;
  tvi.hItem = item;
  tvi.pszText = text;
  tvi.cchTextMax = MAX_PATH;
  if (!item || !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tvi))) return L"";
  return text;
}

// The names of the tree's top item and of its selected item.
std::wstring TopName(HWND browser) {
  HWND tree = Tree(browser);
  return ItemText(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)));
}
std::wstring SelectedName(HWND browser) {
  HWND tree = Tree(browser);
  return ItemText(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

// The static texts shown in the browser.
std::vector<std::wstring> ShownTexts(HWND browser) {
  std::vector<std::wstring> texts;
  for (HWND wnd : Descendants(browser))
    if (ClassName(wnd) == L"Static" && IsWindowVisible(wnd)) texts.push_back(WindowText(wnd));
  return texts;
}

bool Shows(HWND browser, const std::wstring& text) {
  for (const std::wstring& shown : ShownTexts(browser))
    if (shown == text) return true;
  return false;
}

std::wstring Leaf(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// Selects the child of the selected item that has that name, as a click on it would.
bool SelectChild(HWND browser, const std::wstring& name) {
  HWND tree = Tree(browser);
  auto parent = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
  for (auto child = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
       child; child = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
    if (ItemText(tree, child) != name) continue;
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
    return SelectedName(browser) == name;
  }
  return false;
}

// Selects the tree's top item when it has that name (asked for the top itself, Wine's
// browser selects the first item below it).
bool SelectTop(HWND browser, const std::wstring& name) {
  if (TopName(browser) != name) return false;
  HWND tree = Tree(browser);
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  return SelectedName(browser) == name;
}

// Selects the item of that path as the program does, by BFFM_SETSELECTIONW (the browser
// then tells the callback). Wine's browser finds the item by comparing item identifier
// lists byte for byte, and now and then the list it holds for a folder differs from the
// one it parses: the folder is then selected by its name below its parent, as a click
// would select it. True when the item is selected.
bool Select(HWND browser, const std::wstring& path) {
  SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path.c_str()));
  if (SelectedName(browser) == Leaf(path)) return true;
  const size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos || slash + 1 == path.size() || path.find(L'\\') == slash) return false;
  const std::wstring parent = path.substr(0, slash);
  return (SelectTop(browser, Leaf(parent)) || Select(browser, parent)) && SelectChild(browser, Leaf(path));
}

// Selects an item given by its item identifier list (one without a path, too).
bool SelectItem(HWND browser, const ITEMIDLIST* item, const std::wstring& name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    SendMessageW(browser, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(item));
    if (SelectedName(browser) == name) return true;
  }
  return false;
}

void ClickOk(HWND browser) { SendMessageW(GetDlgItem(browser, IDOK), BM_CLICK, 0, 0); }
void Cancel(HWND browser) { PostMessageW(browser, WM_COMMAND, IDCANCEL, 0); }

hv::TItemList SpecialFolder(int csidl) {
  ITEMIDLIST* list = nullptr;
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, csidl, &list), S_OK);
  return hv::TItemList(list);
}

// The shell's parsing name of an item; the desktop's for none (the browser's root then).
std::wstring ParsingName(const ITEMIDLIST* item) {
  hv::TItemList desktop;
  if (!item) {
    desktop = SpecialFolder(CSIDL_DESKTOP);
    item = desktop.get();
  }
  wchar_t* name = nullptr;
  if (FAILED(SHGetNameFromIDList(item, SIGDN_DESKTOPABSOLUTEPARSING, &name))) return L"(no name)";
  std::wstring result = name;
  CoTaskMemFree(name);
  return result;
}

// What reaches the browser's window of the messages that it is sent while the object
// lives, with the state of OK right after each was handled.
struct TSentMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  std::wstring Text;  // of a status text, or of a selection by path
  bool OkEnabledAfter;
};

class TBrowserRecorder {
public:
  explicit TBrowserRecorder(HWND browser) : FBrowser(browser) {
    SetWindowSubclass(browser, &TBrowserRecorder::Proc, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  ~TBrowserRecorder() {
    if (FBrowser) RemoveWindowSubclass(FBrowser, &TBrowserRecorder::Proc, 1);
  }
  TBrowserRecorder(const TBrowserRecorder&) = delete;
  TBrowserRecorder& operator=(const TBrowserRecorder&) = delete;

  std::vector<TSentMessage> Sent;

  // The dialog's answer to the last selection change: its BFFM_ENABLEOK, which comes
  // right before its status text (Wine's browser sends itself an answer of its own after
  // the callback's), and that status text. Null when there was none.
  const TSentMessage* AnswerEnableOk() const {
    const TSentMessage* status = AnswerStatus();
    if (!status || status == Sent.data()) return nullptr;
    const TSentMessage* before = status - 1;
    return before->Msg == BFFM_ENABLEOK ? before : nullptr;
  }
  const TSentMessage* AnswerStatus() const { return Last(BFFM_SETSTATUSTEXTW); }
  const TSentMessage* First(UINT msg) const {
    for (const TSentMessage& sent : Sent)
      if (sent.Msg == msg) return &sent;
    return nullptr;
  }
  const TSentMessage* Last(UINT msg) const {
    for (auto it = Sent.rbegin(); it != Sent.rend(); ++it)
      if (it->Msg == msg) return &*it;
    return nullptr;
  }

private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    auto& self = *reinterpret_cast<TBrowserRecorder*>(data);
    if (msg == WM_NCDESTROY) {
      RemoveWindowSubclass(wnd, &TBrowserRecorder::Proc, 1);
      self.FBrowser = nullptr;
      return DefSubclassProc(wnd, msg, wParam, lParam);
    }
    const LRESULT result = DefSubclassProc(wnd, msg, wParam, lParam);
    const bool withText = msg == BFFM_SETSTATUSTEXTW || (msg == BFFM_SETSELECTIONW && wParam);
    if (msg == BFFM_ENABLEOK || msg == BFFM_SETSTATUSTEXTW || msg == BFFM_SETSELECTIONW) {
      std::wstring text = withText && lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
      self.Sent.push_back({msg, wParam, lParam, std::move(text), IsWindowEnabled(GetDlgItem(wnd, IDOK)) != FALSE});
    }
    return result;
  }

  HWND FBrowser;
};

// In place of the shell's browser: calls it with the dialog's request, but puts itself
// between the browser and the dialog's callback, so that what the callback sends is
// recorded from the opening on.
class TCallbackTap {
public:
  explicit TCallbackTap(TDirBrowseDialog& dlg) {
    dlg.BrowseForFolder = [this](BROWSEINFOW& request) {
      FCallback = request.lpfn;
      FData = request.lParam;
      request.lpfn = &TCallbackTap::Proc;
      request.lParam = reinterpret_cast<LPARAM>(this);
      return SHBrowseForFolderW(&request);
    };
  }
  const TBrowserRecorder* Recorder() const { return FRecorder.get(); }

private:
  static int CALLBACK Proc(HWND wnd, UINT msg, LPARAM value, LPARAM data) {
    auto& self = *reinterpret_cast<TCallbackTap*>(data);
    if (msg == BFFM_INITIALIZED) self.FRecorder = std::make_unique<TBrowserRecorder>(wnd);
    return self.FCallback(wnd, msg, value, self.FData);
  }

  BFFCALLBACK FCallback = nullptr;
  LPARAM FData = 0;
  std::unique_ptr<TBrowserRecorder> FRecorder;
};

TEST(DirBrowseDialog, OkReturnsTheChosenFolderAndEveryOtherWayOutChangesNothing) {
  hvtest::TTempTree tree;
  tree.MakeFolder("Saves/Slot 1");
  const std::wstring slot = W(tree.Path("Saves/Slot 1"));
  enum class TWay { Ok, Cancel, CloseBox, Escape };
  for (TWay way : {TWay::Ok, TWay::Cancel, TWay::CloseBox, TWay::Escape}) {
    SCOPED_TRACE(static_cast<int>(way));
    TBrowserDriver driver;
    TDirBrowseDialog dlg(driver.Handle());
    dlg.SetDirName(L"C:\\previous");
    const bool chosen = driver.Run(dlg, [&](HWND browser) {
      EXPECT_FALSE(IsWindowEnabled(driver.Handle()));  // modal to the application's window
      ASSERT_TRUE(Select(browser, slot));
      switch (way) {
        case TWay::Ok: ClickOk(browser); break;
        case TWay::Cancel: SendMessageW(GetDlgItem(browser, IDCANCEL), BM_CLICK, 0, 0); break;
        case TWay::CloseBox: PostMessageW(browser, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case TWay::Escape: PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0); break;
      }
    });
    EXPECT_EQ(chosen, way == TWay::Ok);
    EXPECT_EQ(dlg.DirName(), way == TWay::Ok ? slot : L"C:\\previous");
    EXPECT_TRUE(IsWindowEnabled(driver.Handle()));
  }
}

TEST(DirBrowseDialog, TitleIsShownAboveTheTree) {
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());
  dlg.SetTitle(L"Select your Halvane Folder");
  EXPECT_FALSE(driver.Run(dlg, [&](HWND browser) {
    EXPECT_TRUE(Shows(browser, L"Select your Halvane Folder"));
    Cancel(browser);
  }));
}

TEST(DirBrowseDialog, CenteredPlacesTheOuterFrameOnThePrimaryScreen) {
  for (bool newStyle : {false, true}) {
    SCOPED_TRACE(newStyle);
    TBrowserDriver driver;
    RECT plain = {};
    RECT centred = {};
    for (bool centered : {false, true}) {
      TDirBrowseDialog dlg(driver.Handle());
      dlg.SetNewStyle(newStyle);
      dlg.SetCentered(centered);
      driver.Run(dlg, [&](HWND browser) {
        GetWindowRect(browser, centered ? &centred : &plain);
        Cancel(browser);
      });
    }
    const int width = centred.right - centred.left;
    const int height = centred.bottom - centred.top;
    EXPECT_EQ(width, plain.right - plain.left);
    EXPECT_EQ(height, plain.bottom - plain.top);
    const hv::TScreenPoint at = hv::CenteredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), width, height);
    EXPECT_EQ(centred.left, at.Left);
    EXPECT_EQ(centred.top, at.Top);
    EXPECT_NE(plain.left, centred.left);  // placed by the owner otherwise: the move is ours
  }
}

TEST(DirBrowseDialog, UserFlagAndBooleansMakeTheFlags) {
  struct TRow {
    TBDirFlag UserFlag;
    bool StatusMsg, NewStyle, BelowDomain, FSAncestors;
    uint32_t Flags;
  };
  const TRow rows[] = {
      {TBDirFlag::bifBrowseFolders, false, false, false, false, BIF_RETURNONLYFSDIRS},
      {TBDirFlag::bifBrowseFiles, false, false, false, false, BIF_BROWSEINCLUDEFILES},
      {TBDirFlag::bifBrowseComputer, false, false, false, false, BIF_BROWSEFORCOMPUTER},
      {TBDirFlag::bifBrowsePrinter, false, false, false, false, BIF_BROWSEFORPRINTER},
      {TBDirFlag::bifBrowseFolders, true, false, false, false, BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT},
      {TBDirFlag::bifBrowseFolders, false, true, false, false, BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE},
      {TBDirFlag::bifBrowseFolders, false, false, true, false, BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN},
      {TBDirFlag::bifBrowseFolders, false, false, false, true, BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS},
      {TBDirFlag::bifBrowseFiles, true, true, true, true, 0x404E},
  };
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());  // one instance: each call builds its flags afresh
  EXPECT_EQ(dlg.Flags(), 0u);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Flags);
    dlg.SetUserFlag(row.UserFlag);
    dlg.SetStatusMsg(row.StatusMsg);
    dlg.SetNewStyle(row.NewStyle);
    dlg.SetBelowDomain(row.BelowDomain);
    dlg.SetFSAncestors(row.FSAncestors);
    EXPECT_FALSE(driver.Run(dlg, Cancel));
    EXPECT_EQ(dlg.Flags(), row.Flags);
  }
}

TEST(DirBrowseDialog, NewInstanceStartsAtTheDefaults) {
  TDirBrowseDialog dlg(nullptr);
  EXPECT_EQ(dlg.Title(), L"");
  EXPECT_EQ(dlg.StartDir(), L"");
  EXPECT_EQ(dlg.DirName(), L"");
  EXPECT_FALSE(dlg.StatusMsg());
  EXPECT_EQ(dlg.UserFlag(), TBDirFlag::bifBrowseFolders);
  EXPECT_EQ(dlg.StartFlag(), TBStartFlag::ciNone);
  EXPECT_FALSE(dlg.NewStyle());
  EXPECT_FALSE(dlg.Centered());
  EXPECT_FALSE(dlg.FSAncestors());
  EXPECT_FALSE(dlg.BelowDomain());
  EXPECT_FALSE(dlg.RootDir());
  EXPECT_FALSE(dlg.OnItemSelect);
  EXPECT_EQ(dlg.Flags(), 0u);
}

TEST(DirBrowseDialog, StartFlagsNameTheirSpecialFolders) {
  struct TRow {
    TBStartFlag Flag;
    int Folder;
  };
  const TRow rows[] = {
      {TBStartFlag::ciNone, CSIDL_DESKTOP},
      {TBStartFlag::ciRecycleBin, CSIDL_BITBUCKET},
      {TBStartFlag::ciControlPanel, CSIDL_CONTROLS},
      {TBStartFlag::ciDesktopDirectory, CSIDL_DESKTOPDIRECTORY},
      {TBStartFlag::ciMyComputer, CSIDL_DRIVES},
      {TBStartFlag::ciFonts, CSIDL_FONTS},
      {TBStartFlag::ciNetHood, CSIDL_NETHOOD},
      {TBStartFlag::ciMyDocuments, CSIDL_PERSONAL},
      {TBStartFlag::ciPrograms, CSIDL_PROGRAMS},
      {TBStartFlag::ciRecent, CSIDL_RECENT},
      {TBStartFlag::ciSendTo, CSIDL_SENDTO},
      {TBStartFlag::ciStartMenu, CSIDL_STARTMENU},
      {TBStartFlag::ciStartup, CSIDL_STARTUP},
      {TBStartFlag::ciTemplates, CSIDL_TEMPLATES},
      {TBStartFlag::ciAppdata, CSIDL_APPDATA},
      {TBStartFlag::ciFavorites, CSIDL_FAVORITES},
      {TBStartFlag::ciHistory, CSIDL_HISTORY},
      {TBStartFlag::ciInternetCache, CSIDL_INTERNET_CACHE},
      {TBStartFlag::ciLocalAppData, CSIDL_LOCAL_APPDATA},
      {TBStartFlag::ciMyPictures, CSIDL_MYPICTURES},
      {TBStartFlag::ciSystem, CSIDL_SYSTEM},
      {TBStartFlag::ciWindows, CSIDL_WINDOWS},
      {TBStartFlag::ciAdminTools, CSIDL_ADMINTOOLS},
      {TBStartFlag::ciCommonAdminTools, CSIDL_COMMON_ADMINTOOLS},
      {TBStartFlag::ciCommonAppData, CSIDL_COMMON_APPDATA},
      {TBStartFlag::ciCookies, CSIDL_COOKIES},
      {TBStartFlag::ciProgramFiles, CSIDL_PROGRAM_FILES},
      {TBStartFlag::ciCommonProgramFiles, CSIDL_PROGRAM_FILES_COMMON},
  };
  ASSERT_EQ(std::size(rows), static_cast<size_t>(hv::kStartFlagCount));
  for (const TRow& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.Flag));
    EXPECT_EQ(hv::StartFlagFolder(row.Flag), row.Folder);
    EXPECT_EQ(hv::RootFolder(TBDirFlag::bifBrowseFolders, row.Flag), row.Folder);
    EXPECT_EQ(hv::RootFolder(TBDirFlag::bifBrowseFiles, row.Flag), row.Folder);
    EXPECT_EQ(hv::RootFolder(TBDirFlag::bifBrowseComputer, row.Flag), CSIDL_NETWORK);
    EXPECT_EQ(hv::RootFolder(TBDirFlag::bifBrowsePrinter, row.Flag), CSIDL_PRINTERS);
  }
}

// The root the properties give reaches the browser (seen through its parsing name), and
// the tree starts there: its top item is that folder.
TEST(DirBrowseDialog, TreeStartsAtTheRootOfUserFlagStartFlagAndStartDir) {
  hvtest::TTempTree tree;
  tree.MakeFolder("start/inner");
  const std::wstring start = W(tree.Path("start"));
  struct TFolder {
    std::wstring Parsing;  // the root's parsing name
    std::wstring Shown;    // the tree's top item
  };
  auto special = [](int csidl) {
    const hv::TItemList item = SpecialFolder(csidl);
    return TFolder{ParsingName(item.get()), hv::ItemDisplayName(item.get())};
  };
  const TFolder desktop = special(CSIDL_DESKTOP);
  const TFolder windows = special(CSIDL_WINDOWS);
  const TFolder network = special(CSIDL_NETWORK);
  // Wine's browser lists nothing of the printers folder: its tree stays empty.
  const TFolder printers{special(CSIDL_PRINTERS).Parsing, L""};
  const TFolder started{start, L"start"};
  struct TRow {
    const char* What;
    TBDirFlag UserFlag;
    TBStartFlag StartFlag;
    bool RootDir;
    std::wstring StartDir;
    TFolder Root;
  };
  const TRow rows[] = {
      {"defaults", TBDirFlag::bifBrowseFolders, TBStartFlag::ciNone, false, L"", desktop},
      {"start flag", TBDirFlag::bifBrowseFolders, TBStartFlag::ciWindows, false, L"", windows},
      {"computer", TBDirFlag::bifBrowseComputer, TBStartFlag::ciWindows, false, L"", network},
      {"printer", TBDirFlag::bifBrowsePrinter, TBStartFlag::ciWindows, false, L"", printers},
      {"start dir over flag", TBDirFlag::bifBrowseFolders, TBStartFlag::ciWindows, true, start, started},
      {"start dir over computer", TBDirFlag::bifBrowseComputer, TBStartFlag::ciNone, true, start, started},
      {"start dir over printer", TBDirFlag::bifBrowsePrinter, TBStartFlag::ciNone, true, start, started},
      {"unparsable", TBDirFlag::bifBrowseComputer, TBStartFlag::ciWindows, true, start + L"\\missing", desktop},
      {"empty start dir", TBDirFlag::bifBrowseFolders, TBStartFlag::ciWindows, true, L"", windows},
      {"empty start dir, computer", TBDirFlag::bifBrowseComputer, TBStartFlag::ciNone, true, L"", network},
      {"start dir without RootDir", TBDirFlag::bifBrowseFolders, TBStartFlag::ciWindows, false, start, windows},
  };
  TBrowserDriver driver;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    TDirBrowseDialog dlg(driver.Handle());
    dlg.SetUserFlag(row.UserFlag);
    dlg.SetStartFlag(row.StartFlag);
    dlg.SetRootDir(row.RootDir);
    dlg.SetStartDir(row.StartDir);
    std::wstring requested = L"(none)";
    dlg.BrowseForFolder = [&](BROWSEINFOW& request) {
      requested = ParsingName(request.pidlRoot);
      return SHBrowseForFolderW(&request);
    };
    EXPECT_FALSE(driver.Run(dlg, [&](HWND browser) {
      EXPECT_EQ(TopName(browser), row.Root.Shown);
      Cancel(browser);
    }));
    EXPECT_EQ(requested, row.Root.Parsing);
  }
}

TEST(DirBrowseDialog, StartDirIsSelectedOnOpening) {
  hvtest::TTempTree tree;
  tree.MakeFolder("a/b/c");
  struct TRow {
    std::wstring StartDir;
    bool Selected;  // the start folder is selected, and is what OK returns
  };
  const TRow rows[] = {
      {W(tree.Path("a/b/c")), true},
      {W(tree.Path("a/b")), true},
      {W(tree.Path("a/missing")), false},
  };
  TBrowserDriver driver;
  for (const TRow& row : rows) {
    SCOPED_TRACE(hv::Narrow(row.StartDir));
    TDirBrowseDialog dlg(driver.Handle());
    dlg.SetStartDir(row.StartDir);
    std::vector<std::wstring> seen;
    dlg.OnItemSelect = [&](TDirBrowseDialog*, const std::wstring& selitem, std::wstring&, bool& valid) {
      seen.push_back(selitem);
      valid = true;
    };
    dlg.SetDirName(L"C:\\previous");
    const bool chosen = driver.Run(dlg, [&](HWND browser) {
      EXPECT_EQ(SelectedName(browser) == Leaf(row.StartDir), row.Selected);
      if (row.Selected) ClickOk(browser);
      else Cancel(browser);
    });
    EXPECT_EQ(chosen, row.Selected);
    if (row.Selected) {
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), row.StartDir);
      EXPECT_EQ(dlg.DirName(), row.StartDir);
    } else {
      EXPECT_EQ(dlg.DirName(), L"C:\\previous");
    }
  }
}

// On opening the callback asks the browser for StartDir, or without one for the user's
// Saved Games folder.
TEST(DirBrowseDialog, OpeningAsksForStartDirOrTheSavedGamesFolder) {
  hvtest::TTempTree tree;
  tree.MakeFolder("start");
  const std::wstring savedGames = hv::SavedGamesFolder();
  ASSERT_NE(savedGames, L"");
  TBrowserDriver driver;
  for (const std::wstring& startDir : {std::wstring(), W(tree.Path("start"))}) {
    SCOPED_TRACE(hv::Narrow(startDir));
    TDirBrowseDialog dlg(driver.Handle());
    dlg.SetStartDir(startDir);
    TCallbackTap tap(dlg);
    EXPECT_FALSE(driver.Run(dlg, Cancel));
    ASSERT_NE(tap.Recorder(), nullptr);
    const TSentMessage* asked = tap.Recorder()->First(BFFM_SETSELECTIONW);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->WParam, static_cast<WPARAM>(TRUE));
    EXPECT_EQ(asked->Text, startDir.empty() ? savedGames : startDir);
  }
}

// Without a StartDir the dialog opens on the user's Saved Games folder, in the tree whose
// root is still the desktop; OK then returns that folder as a whole path.
TEST(DirBrowseDialog, WithoutAStartDirTheSavedGamesFolderIsSelected) {
  wchar_t* made = nullptr;
  // Made where the profile lacks it (a fresh Wine prefix); every Windows profile has it.
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_SavedGames, KF_FLAG_CREATE, nullptr, &made)));
  const std::wstring savedGames = made;
  CoTaskMemFree(made);
  EXPECT_EQ(hv::SavedGamesFolder(), savedGames);
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());
  std::wstring top;
  ASSERT_TRUE(driver.Run(dlg, [&](HWND browser) {
    top = TopName(browser);
    EXPECT_EQ(SelectedName(browser), Leaf(savedGames));
    ClickOk(browser);
  }));
  EXPECT_EQ(top, hv::ItemDisplayName(SpecialFolder(CSIDL_DESKTOP).get()));
  EXPECT_EQ(dlg.DirName(), savedGames);
  EXPECT_TRUE(dlg.DirNameIsPath());
}

// DirNameIsPath: whether DirName is the chosen item's whole path. A folder's path is; a
// name given in place of one, or a DirName set by the program, is not.
TEST(DirBrowseDialog, DirNameIsPathOnlyForTheWholePathOfTheChosenItem) {
  hvtest::TTempTree tree;
  tree.MakeFolder("Saves/Slot 1");
  const std::wstring slot = W(tree.Path("Saves/Slot 1"));
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());
  EXPECT_FALSE(dlg.DirNameIsPath());
  ASSERT_TRUE(driver.Run(dlg, [&](HWND browser) {
    ASSERT_TRUE(Select(browser, slot));
    ClickOk(browser);
  }));
  EXPECT_EQ(dlg.DirName(), slot);
  EXPECT_TRUE(dlg.DirNameIsPath());
  // A cancel leaves both as they were.
  EXPECT_FALSE(driver.Run(dlg, Cancel));
  EXPECT_TRUE(dlg.DirNameIsPath());
  dlg.SetDirName(slot);
  EXPECT_FALSE(dlg.DirNameIsPath());
}

// A folder deeper than MAX_PATH: the browser's own path query has no path for it (so the
// dialog falls back to its name), the whole path is still found.
TEST(DirBrowseDialog, AFolderDeeperThanMaxPathHasAWholePathButNoShortOne) {
  hvtest::TTempTree tree;
  std::string rel;
  while (W(tree.Root()).size() + rel.size() < MAX_PATH + 40) rel += (rel.empty() ? "" : "/") + std::string(60, 'd');
  tree.MakeFolder(rel);
  const std::wstring deep = W(tree.Path(rel));
  ASSERT_GT(deep.size(), static_cast<size_t>(MAX_PATH));
  ITEMIDLIST* parsed = nullptr;
  const HRESULT result = SHParseDisplayName(deep.c_str(), nullptr, &parsed, 0, nullptr);
  const hv::TItemList item(parsed);
  if (FAILED(result)) GTEST_SKIP() << "the shell parses no path longer than MAX_PATH here (" << std::hex << result << ")";
  EXPECT_EQ(hv::ItemPath(item.get()), L"");
  EXPECT_EQ(hv::ItemWholePath(item.get()), deep);
}

// A handler that sets only a text leaves OK as the browser had it.
TEST(DirBrowseDialog, HandlerThatSetsOnlyATextLeavesOk) {
  hvtest::TTempTree tree;
  tree.MakeFolder("one");
  tree.MakeFolder("two");
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());
  dlg.SetStatusMsg(true);
  dlg.OnItemSelect = [](TDirBrowseDialog*, const std::wstring&, std::wstring& stext, bool&) { stext = L"looked at"; };
  EXPECT_TRUE(driver.Run(dlg, [&](HWND browser) {
    // Wine's browser sets OK for a new selection only after the callback: the folder
    // before decides what the handler finds, so that is a file-system folder too.
    ASSERT_TRUE(Select(browser, W(tree.Path("one"))));
    TBrowserRecorder recorder(browser);
    ASSERT_TRUE(Select(browser, W(tree.Path("two"))));
    const TSentMessage* enableOk = recorder.AnswerEnableOk();
    ASSERT_NE(enableOk, nullptr);
    EXPECT_EQ(enableOk->LParam, 1);
    EXPECT_TRUE(Shows(browser, L"looked at"));
    ClickOk(browser);
  }));
  EXPECT_EQ(dlg.DirName(), W(tree.Path("two")));
}

TEST(DirBrowseDialog, OnItemSelectDecidesOkAndStatusText) {
  hvtest::TTempTree tree;
  tree.MakeFolder("good_ok");
  tree.MakeFolder("bad");
  for (bool statusMsg : {true, false}) {
    SCOPED_TRACE(statusMsg);
    TBrowserDriver driver;
    TDirBrowseDialog other(driver.Handle());
    TDirBrowseDialog dlg(driver.Handle());
    dlg.SetStatusMsg(statusMsg);
    std::vector<TDirBrowseDialog*> senders;
    auto handler = [&](TDirBrowseDialog* sender, const std::wstring& selitem, std::wstring& stext, bool& valid) {
      senders.push_back(sender);
      valid = selitem.size() > 3 && selitem.compare(selitem.size() - 3, 3, L"_ok") == 0;
      stext = L"sel:" + selitem;
    };
    other.OnItemSelect = handler;
    dlg.OnItemSelect = handler;
    EXPECT_FALSE(driver.Run(dlg, [&](HWND browser) {
      TBrowserRecorder recorder(browser);
      for (const char* name : {"good_ok", "bad", "good_ok", "bad"}) {
        SCOPED_TRACE(name);
        const std::wstring path = W(tree.Path(name));
        const bool good = std::string(name) == "good_ok";
        recorder.Sent.clear();
        ASSERT_TRUE(Select(browser, path));
        const TSentMessage* status = recorder.AnswerStatus();
        const TSentMessage* enableOk = recorder.AnswerEnableOk();
        ASSERT_NE(status, nullptr);
        ASSERT_NE(enableOk, nullptr);
        EXPECT_EQ(status->Text, L"sel:" + path);
        EXPECT_EQ(status->WParam, 0u);
        EXPECT_EQ(enableOk->WParam, good ? 1u : 0u);
        EXPECT_EQ(enableOk->LParam, good ? 1 : 0);
        EXPECT_EQ(enableOk->OkEnabledAfter, good);  // greyed or enabled by the answer
        // The status line shows the text when it is there at all.
        EXPECT_EQ(Shows(browser, L"sel:" + path), statusMsg);
      }
      Cancel(browser);
    }));
    ASSERT_FALSE(senders.empty());
    for (TDirBrowseDialog* sender : senders) EXPECT_EQ(sender, &dlg);
  }
}

TEST(DirBrowseDialog, WithoutAHandlerNothingIsSentOnASelection) {
  hvtest::TTempTree tree;
  tree.MakeFolder("folder");
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());
  dlg.SetStatusMsg(true);
  EXPECT_TRUE(driver.Run(dlg, [&](HWND browser) {
    TBrowserRecorder recorder(browser);
    ASSERT_TRUE(Select(browser, W(tree.Path("folder"))));
    EXPECT_EQ(recorder.AnswerStatus(), nullptr);
    for (const TSentMessage& sent : recorder.Sent) {
      if (sent.Msg == BFFM_ENABLEOK) {
        EXPECT_EQ(sent.WParam, 0u) << "an answer of ours";
      }
    }
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(browser, IDOK)));  // as the flags leave it: a file-system folder
    ClickOk(browser);
  }));
  EXPECT_EQ(dlg.DirName(), W(tree.Path("folder")));
}

TEST(DirBrowseDialog, FilesAreChoosableWithBrowseFiles) {
  hvtest::TTempTree tree;
  tree.Write("folder/slot1.sav", "x");
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());
  dlg.SetUserFlag(TBDirFlag::bifBrowseFiles);
  dlg.SetRootDir(true);
  dlg.SetStartDir(W(tree.Path("folder")));
  EXPECT_TRUE(driver.Run(dlg, [&](HWND browser) {
    ASSERT_TRUE(Select(browser, W(tree.Path("folder/slot1.sav"))));
    ClickOk(browser);
  }));
  EXPECT_EQ(dlg.DirName(), W(tree.Path("folder/slot1.sav")));
}

// An item without a file-system path still counts as chosen and comes back by its name;
// the handler sees it with an empty path.
TEST(DirBrowseDialog, ItemWithoutAPathComesBackByItsName) {
  hvtest::TTempTree tree;
  const hv::TItemList computer = SpecialFolder(CSIDL_DRIVES);
  const std::wstring name = hv::ItemDisplayName(computer.get());
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());
  dlg.SetUserFlag(TBDirFlag::bifBrowseFiles);  // OK is not for file-system items only
  std::vector<std::wstring> seen;
  dlg.OnItemSelect = [&](TDirBrowseDialog*, const std::wstring& selitem, std::wstring&, bool& valid) {
    seen.push_back(selitem);
    valid = true;
  };
  EXPECT_TRUE(driver.Run(dlg, [&](HWND browser) {
    ASSERT_TRUE(Select(browser, W(tree.Root())));  // away from it first, so selecting it is a change
    seen.clear();
    ASSERT_TRUE(SelectItem(browser, computer.get(), name));
    ClickOk(browser);
  }));
  EXPECT_EQ(dlg.DirName(), name);
  EXPECT_FALSE(dlg.DirNameIsPath());
  EXPECT_EQ(seen, std::vector<std::wstring>{L""});
}

// Virtual folders have no path, whatever the shell answers for them (Wine's answers with
// their parsing names, "::{class id}").
TEST(DirBrowseDialog, VirtualFoldersHaveNoPath) {
  for (int csidl : {CSIDL_DRIVES, CSIDL_NETWORK, CSIDL_PRINTERS, CSIDL_CONTROLS, CSIDL_BITBUCKET}) {
    SCOPED_TRACE(csidl);
    const hv::TItemList item = SpecialFolder(csidl);
    EXPECT_EQ(hv::ItemPath(item.get()), L"");
    EXPECT_NE(hv::ItemDisplayName(item.get()), L"");
  }
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  EXPECT_EQ(hv::ItemPath(SpecialFolder(CSIDL_WINDOWS).get()), windows);
  EXPECT_EQ(hv::ItemPath(nullptr), L"");
}

TEST(DirBrowseDialog, DirNameKeepsTheFirst255Units) {
  hvtest::TTempTree tree;
  const size_t rootLength = W(tree.Root()).size();
  // Longer than 255 units, and within what the browser's paths hold (259).
  const size_t total = 258;
  ASSERT_LT(rootLength + 2 + 100, total);
  const std::string first(100, 'n');
  const std::string second(total - rootLength - 2 - first.size(), 'm');
  tree.MakeFolder(first + "/" + second);
  const std::wstring deep = W(tree.Path(first + "/" + second));
  ASSERT_EQ(deep.size(), total);
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());
  ASSERT_TRUE(driver.Run(dlg, [&](HWND browser) {
    ASSERT_TRUE(Select(browser, deep));
    ClickOk(browser);
  }));
  EXPECT_EQ(dlg.DirName(), deep.substr(0, 255));
  EXPECT_FALSE(dlg.DirNameIsPath()) << "a path cut short is not the item's";
  dlg.SetDirName(deep);
  EXPECT_EQ(dlg.DirName(), deep.substr(0, 255));
}

// A handler's exception does not pass through the shell: it closes the browser and
// leaves Execute(), with DirName() unchanged.
TEST(DirBrowseDialog, HandlerExceptionClosesTheBrowserAndLeavesExecute) {
  hvtest::TTempTree tree;
  tree.MakeFolder("first");
  tree.MakeFolder("second");
  TBrowserDriver driver;
  TDirBrowseDialog dlg(driver.Handle());
  dlg.SetDirName(L"C:\\previous");
  int calls = 0;
  dlg.OnItemSelect = [&](TDirBrowseDialog*, const std::wstring& selitem, std::wstring&, bool&) {
    ++calls;
    if (selitem == W(tree.Path("second"))) throw std::runtime_error("not this one");
  };
  try {
    driver.Run(dlg, [&](HWND browser) {
      ASSERT_TRUE(Select(browser, W(tree.Path("first"))));
      ASSERT_TRUE(Select(browser, W(tree.Path("second"))));
      ClickOk(browser);  // before the dialog's own cancel arrives: the exception still wins
      Select(browser, W(tree.Path("first")));  // the handler is asked no more
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "not this one");
  }
  EXPECT_EQ(FindBrowser(driver.Handle()), nullptr);
  EXPECT_EQ(dlg.DirName(), L"C:\\previous");
  EXPECT_GE(calls, 2);
  const int seen = calls;
  TDirBrowseDialog again(driver.Handle());
  EXPECT_FALSE(driver.Run(again, Cancel));  // the thread's windows are in order for the next one
  EXPECT_EQ(calls, seen);
}

// Execute joins the thread to a single-threaded apartment only for the call, and leaves a
// thread that is in an apartment already where it was.
TEST(DirBrowseDialog, ExecuteLeavesTheThreadsApartmentAsItFoundIt) {
  struct TRow {
    const char* What;
    bool Before;  // the thread joins an apartment before Execute
    DWORD Model;  // that apartment
  };
  const TRow rows[] = {
      {"none", false, 0},
      {"single-threaded", true, COINIT_APARTMENTTHREADED},
      {"multithreaded", true, COINIT_MULTITHREADED},
  };
  TBrowserDriver driver;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    if (row.Before) {
      ASSERT_EQ(CoInitializeEx(nullptr, row.Model), S_OK);
    }
    TDirBrowseDialog dlg(driver.Handle());
    EXPECT_FALSE(driver.Run(dlg, Cancel));
    // Joining the other apartment fails while the thread is still in one.
    const DWORD other = row.Model == COINIT_MULTITHREADED ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    const HRESULT joined = CoInitializeEx(nullptr, other);
    EXPECT_EQ(joined, row.Before ? RPC_E_CHANGED_MODE : S_OK);
    if (SUCCEEDED(joined)) CoUninitialize();
    if (row.Before) CoUninitialize();
  }
}

}  // namespace
