// The folder dialog with real widgets on the offscreen platform, over real temporary trees.
// A behaviour that the Win32 dialog's suite (tests/winui/DirBrowseDialog_test.cpp) tests
// too has the same test name there; that suite says why the others have no counterpart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <functional>
#include <optional>

#include "tests/support/temptree.h"
#include "ui/DirBrowseDialog.h"
#include "ui/DirBrowseModel.h"
#include "ui/DirBrowseNetwork.h"
#include "ui/DirBrowseWindow.h"

namespace {

using hv::TBDirFlag;
using hv::TBrowseRoot;
using hv::TBrowseRootKind;
using hv::TBStartFlag;
using hv::TDirBrowseDialog;

// In milliseconds, counted from just before Execute(), so the time the steps take is included.
constexpr int kWatchdogMs = 10000;

// Sets an environment variable for the life of the object.
class TEnvVar {
public:
  // Keeps the pointer and not a copy of the name, so the name must outlive the object; the tests
  // pass literals.
  TEnvVar(const char* name, const std::string& value) : FName(name) {
    // The old value is copied before setenv, which may make getenv's pointer stale. An empty
    // optional means the variable was not set, which the destructor tells apart from one set to
    // "".
    if (const char* old = std::getenv(name)) FOld = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~TEnvVar() {
    if (FOld) ::setenv(FName, FOld->c_str(), 1);
    else ::unsetenv(FName);
  }

private:
  const char* FName;
  std::optional<std::string> FOld;
};

// Runs Execute() while steps act on the open window. A watchdog cancels a dialog that the
// steps left open, so a failing step ends the test instead of hanging it.
bool ExecuteWith(TDirBrowseDialog& dlg, const std::function<void(QDialog&)>& steps) {
  // Execute() does not return while the dialog is open, so both timers are started before it and
  // fire from its event loop. An ASSERT that fails in the steps leaves only the steps; the dialog
  // then stays open until the watchdog rejects it.
  bool ran = false;
  QTimer act;
  act.setSingleShot(true);
  QObject::connect(&act, &QTimer::timeout, [&] {
    QDialog* open = dlg.OpenDialog();
    if (!open) return ADD_FAILURE() << "no open dialog";
    // Set before the steps, so it records that they were reached, not that they passed.
    ran = true;
    steps(*open);
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    // A dialog that has already closed gives null here, and the watchdog does nothing.
    if (QDialog* open = dlg.OpenDialog()) {
      ADD_FAILURE() << "dialog left open";
      open->reject();
    }
  });
  act.start(0);
  watchdog.start(kWatchdogMs);
  const bool result = dlg.Execute();
  EXPECT_TRUE(ran);
  EXPECT_EQ(dlg.OpenDialog(), nullptr);
  return result;
}

// Searches by object name at any depth, so the tests depend on the names and not on the layout.
QPushButton* Button(QDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }
QLabel* Label(QDialog& d, const char* name) { return d.findChild<QLabel*>(name); }

void ClickOk(QDialog& d) { Button(d, "okButton")->click(); }

// Delivers the press directly and at once, whatever window is active. sendEvent does not take
// ownership, so the event can live on the stack.
void SendKey(QWidget* to, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(to, &press);
}

// stat follows links, so a link to a folder counts as one.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(DirBrowseDialog, OkReturnsTheChosenFolderAndEveryOtherWayOutChangesNothing) {
  hvtest::TTempTree tree;
  tree.MakeFolder("Saves/Slot 1");
  enum class TWay { Ok, Cancel, Escape, CloseBox };
  for (TWay way : {TWay::Ok, TWay::Cancel, TWay::Escape, TWay::CloseBox}) {
    SCOPED_TRACE(static_cast<int>(way));
    TDirBrowseDialog dlg(nullptr);
    // A value no choice can produce here: finding it again shows that the way out left the name
    // alone.
    dlg.SetDirName("/previous");
    const bool chosen = ExecuteWith(dlg, [&](QDialog& d) {
      EXPECT_EQ(d.objectName(), "DirBrowseDialog");
      EXPECT_EQ(d.parentWidget(), nullptr);
      EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
      // The folder is selected for every way out, so a cancelled dialog has a choice it could
      // wrongly hand back.
      ASSERT_TRUE(dlg.SelectPath(tree.Path("Saves/Slot 1")));
      switch (way) {
        case TWay::Ok: ClickOk(d); break;
        case TWay::Cancel: Button(d, "cancelButton")->click(); break;
        // Sent where a real key press would arrive. Qt passes a key that the widget ignores up to
        // its parents, and so to the dialog.
        case TWay::Escape: SendKey(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Escape); break;
        case TWay::CloseBox: d.close(); break;
      }
    });
    EXPECT_EQ(chosen, way == TWay::Ok);
    EXPECT_EQ(dlg.DirName(), way == TWay::Ok ? tree.Path("Saves/Slot 1") : "/previous");
  }
}

TEST(DirBrowseRequest, RootFollowsStartFlagUserFlagAndStartDir) {
  hvtest::TTempTree tree;
  tree.MakeFolder("data/Trash/files");
  tree.MakeFolder("config");
  tree.MakeFolder("start");
  // Both variables point into the tree, so the user's real folders play no part. "config" stays
  // empty, which the "missing folder" row needs.
  TEnvVar data("XDG_DATA_HOME", tree.Path("data"));
  TEnvVar config("XDG_CONFIG_HOME", tree.Path("config"));
  const TBrowseRoot top{TBrowseRootKind::FileSystem, "/"};
  const TBrowseRoot trash{TBrowseRootKind::FileSystem, tree.Path("data/Trash/files")};
  const TBrowseRoot start{TBrowseRootKind::FileSystem, tree.Path("start")};
  const TBrowseRoot network{TBrowseRootKind::Network, ""};
  const TBrowseRoot printers{TBrowseRootKind::Printers, ""};
  struct TRow {
    // One set of options and the root expected from it; What names the row in a failure.
    const char* What;
    TBDirFlag UserFlag;
    TBStartFlag StartFlag;
    bool RootDir;
    std::string StartDir;
    TBrowseRoot Root;
  };
  // The rows fix an order of precedence: a start folder with RootDir set wins over the user flag,
  // and a computer or printer user flag wins over the start flag. A start folder that is missing
  // or relative gives the top and not the flag's folder, while an empty one counts as not given.
  const TRow rows[] = {
      {"defaults", TBDirFlag::bifBrowseFolders, TBStartFlag::ciNone, false, "", top},
      {"start flag", TBDirFlag::bifBrowseFolders, TBStartFlag::ciRecycleBin, false, "", trash},
      {"no counterpart", TBDirFlag::bifBrowseFolders, TBStartFlag::ciControlPanel, false, "", top},
      {"missing folder", TBDirFlag::bifBrowseFolders, TBStartFlag::ciStartup, false, "", top},
      {"computer", TBDirFlag::bifBrowseComputer, TBStartFlag::ciRecycleBin, false, "", network},
      {"printer", TBDirFlag::bifBrowsePrinter, TBStartFlag::ciRecycleBin, false, "", printers},
      {"start dir over flag", TBDirFlag::bifBrowseFolders, TBStartFlag::ciRecycleBin, true, tree.Path("start"), start},
      {"start dir over computer", TBDirFlag::bifBrowseComputer, TBStartFlag::ciNone, true, tree.Path("start") + "//", start},
      {"start dir over printer", TBDirFlag::bifBrowsePrinter, TBStartFlag::ciNone, true, tree.Path("start"), start},
      {"unparsable", TBDirFlag::bifBrowseComputer, TBStartFlag::ciRecycleBin, true, tree.Path("missing"), top},
      {"relative", TBDirFlag::bifBrowseFolders, TBStartFlag::ciRecycleBin, true, "start", top},
      {"empty start dir", TBDirFlag::bifBrowseFolders, TBStartFlag::ciRecycleBin, true, "", trash},
      {"empty start dir, computer", TBDirFlag::bifBrowseComputer, TBStartFlag::ciNone, true, "", network},
      {"start dir without RootDir", TBDirFlag::bifBrowseFolders, TBStartFlag::ciRecycleBin, false, tree.Path("start"), trash},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    hv::TBrowseOptions options;
    options.UserFlag = row.UserFlag;
    options.StartFlag = row.StartFlag;
    options.RootDir = row.RootDir;
    options.StartDir = row.StartDir;
    // The request is built without opening a dialog, so every row is cheap.
    const TBrowseRoot root = hv::BuildBrowseRequest(options).Root;
    EXPECT_EQ(root.Kind, row.Root.Kind);
    EXPECT_EQ(root.Path, row.Root.Path);
  }
}

TEST(DirBrowseDialog, StartDirIsSelectedOnOpening) {
  hvtest::TTempTree tree;
  tree.MakeFolder("a/b/c");
  tree.MakeFolder(".hidden/inner");
  tree.MakeFolder("xdg/Trash/files/in");
  tree.MakeFolder("home/player/Documents");
  // The recycle bin and the home folder both lie in the tree, so the rows can name them exactly.
  TEnvVar xdg("XDG_DATA_HOME", tree.Path("xdg"));
  TEnvVar home("HOME", tree.Path("home/player"));
  const std::string trash = tree.Path("xdg/Trash/files");
  struct TRow {
    std::string StartDir;
    bool InTrash;  // the tree starts at the recycle bin instead of the top
    std::string Selected;
  };
  // A missing start folder selects the top, neither its nearest existing parent nor the home
  // folder; only an empty one leads to the home folder.
  const TRow rows[] = {
      {tree.Path("a/b/c"), false, tree.Path("a/b/c")},
      {tree.Path("a//b") + "/", false, tree.Path("a/b")},
      {tree.Path(".hidden/inner"), false, tree.Path(".hidden/inner")},
      {tree.Path("a/missing"), false, "/"},
      {"", false, tree.Path("home/player")},  // no start folder: the user's own, not the whole system
      {tree.Path("a/b"), true, trash},
      {"", true, trash},  // the home folder is not in this tree: its top stays selected
      {trash + "/in", true, trash + "/in"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.StartDir + (row.InTrash ? " in the trash" : ""));
    TDirBrowseDialog dlg(nullptr);
    dlg.SetStartDir(row.StartDir);
    if (row.InTrash) dlg.SetStartFlag(TBStartFlag::ciRecycleBin);
    // Collects every report of a selection. The comparison with a single entry also shows that
    // opening reports once and that clicking Ok adds no second report.
    std::vector<std::string> seen;
    dlg.OnItemSelect = [&](TDirBrowseDialog*, const std::string& selitem, std::string&, bool& valid) {
      seen.push_back(selitem);
      valid = true;
    };
    EXPECT_TRUE(ExecuteWith(dlg, [](QDialog& d) { ClickOk(d); }));
    EXPECT_EQ(seen, std::vector<std::string>{row.Selected});
    EXPECT_EQ(dlg.DirName(), row.Selected);
  }
}

TEST(DirBrowseDialog, CenteredPlacesTheOuterFrameOnThePrimaryScreen) {
  for (bool newStyle : {false, true}) {
    SCOPED_TRACE(newStyle);
    TDirBrowseDialog dlg(nullptr);
    dlg.SetCentered(true);
    dlg.SetNewStyle(newStyle);
    ExecuteWith(dlg, [](QDialog& d) {
      // The whole screen's geometry, not the part left free by panels.
      const QRect screen = QGuiApplication::primaryScreen()->geometry();
      const QRect frame = d.frameGeometry();
      // Computed from the outer frame's size; the inner window's size would give another point
      // wherever the frame has a border or title bar.
      const hv::TScreenPoint at = hv::CenteredOrigin(screen.width(), screen.height(), frame.width(), frame.height());
      EXPECT_EQ(frame.topLeft(), QPoint(at.Left, at.Top));
      d.reject();
    });
  }
}

TEST(DirBrowseDialog, OnItemSelectDecidesOkAndStatusText) {
  hvtest::TTempTree tree;
  tree.MakeFolder("good_ok");
  tree.MakeFolder("bad");
  for (bool statusMsg : {true, false}) {
    SCOPED_TRACE(statusMsg);
    // Has the same handler but is not executed, so a sender other than dlg would show up in the
    // check at the end.
    TDirBrowseDialog other(nullptr);
    TDirBrowseDialog dlg(nullptr);
    dlg.SetStatusMsg(statusMsg);
    std::vector<TDirBrowseDialog*> senders;
    // Accepts only names that end in "_ok": "good_ok" passes, "bad" does not. The length test
    // comes first because the start position size() - 3 would wrap round for a shorter string.
    auto handler = [&](TDirBrowseDialog* sender, const std::string& selitem, std::string& stext, bool& valid) {
      senders.push_back(sender);
      valid = selitem.size() > 3 && selitem.compare(selitem.size() - 3, 3, "_ok") == 0;
      stext = "sel:" + selitem;
    };
    other.OnItemSelect = handler;
    dlg.OnItemSelect = handler;
    const bool chosen = ExecuteWith(dlg, [&](QDialog& d) {
      QPushButton* ok = Button(d, "okButton");
      QLabel* status = Label(d, "statusLabel");
      EXPECT_EQ(status->isVisible(), statusMsg);
      // Alternates so that the button is seen going both ways, and ends on "bad" so that it is
      // disabled for the click below.
      for (const char* name : {"good_ok", "bad", "good_ok", "bad"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(dlg.SelectPath(tree.Path(name)));
        EXPECT_EQ(ok->isEnabled(), std::string(name) == "good_ok");
        // Checked with the label hidden as well: the text follows the handler either way. The
        // path's bytes are decoded as Qt decodes file names.
        EXPECT_EQ(status->text(), QFile::decodeName(("sel:" + tree.Path(name)).c_str()));
      }
      ClickOk(d);  // disabled: does nothing
      EXPECT_TRUE(d.isVisible());
      Button(d, "cancelButton")->click();
    });
    EXPECT_FALSE(chosen);
    // Without a single report the loop below would pass having checked nothing.
    ASSERT_FALSE(senders.empty());
    for (TDirBrowseDialog* sender : senders) EXPECT_EQ(sender, &dlg);
  }
}

TEST(DirBrowseDialog, WithoutAHandlerOkFollowsTheFlags) {
  hvtest::TTempTree tree;
  tree.Write("folder/file.sav", "x");
  const std::string host = hv::LocalHostName();
  struct TRow {
    const char* What;
    TBDirFlag UserFlag;
    bool FSAncestors;
    std::string Select;  // empty: the top of the tree
    bool Ok;
  };
  // With the ancestors-only flag a file no longer allows Ok, but a folder still does. The bare top
  // of the network or of the printers is not a choice, while a computer below the network is.
  const TRow rows[] = {
      {"folder", TBDirFlag::bifBrowseFolders, false, tree.Path("folder"), true},
      {"file", TBDirFlag::bifBrowseFiles, false, tree.Path("folder/file.sav"), true},
      {"file, ancestors only", TBDirFlag::bifBrowseFiles, true, tree.Path("folder/file.sav"), false},
      {"folder, ancestors only", TBDirFlag::bifBrowseFiles, true, tree.Path("folder"), true},
      {"network", TBDirFlag::bifBrowseComputer, false, "", false},
      {"computer", TBDirFlag::bifBrowseComputer, false, host, true},
      {"printers", TBDirFlag::bifBrowsePrinter, false, "", false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    TDirBrowseDialog dlg(nullptr);
    dlg.SetUserFlag(row.UserFlag);
    dlg.SetFSAncestors(row.FSAncestors);
    dlg.SetStatusMsg(true);
    const bool chosen = ExecuteWith(dlg, [&](QDialog& d) {
      // An empty Select leaves the selection the dialog opened with.
      if (!row.Select.empty()) {
        ASSERT_TRUE(dlg.SelectPath(row.Select));
      }
      EXPECT_EQ(Button(d, "okButton")->isEnabled(), row.Ok);
      // The label is switched on, yet without a handler nothing writes to it.
      EXPECT_EQ(Label(d, "statusLabel")->text(), "");
      ClickOk(d);
      // Where Ok is disabled the click did nothing, and the dialog must be closed here or the
      // watchdog would report it.
      if (d.isVisible()) d.reject();
    });
    EXPECT_EQ(chosen, row.Ok);
    if (row.Ok) {
      EXPECT_EQ(dlg.DirName(), row.Select);  // a computer comes back by its name
    }
  }
}

TEST(DirBrowseDialog, DirNameKeepsTheFirst255Bytes) {
  hvtest::TTempTree tree;
  // Three names of 100 bytes and two slashes make 302 bytes, past the limit before the root is
  // added, while each name alone stays below the 255 bytes that file systems commonly allow.
  const std::string part(100, 'n');
  const std::string rel = part + "/" + part + "/" + part;
  tree.MakeFolder(rel);
  const std::string deep = tree.Path(rel);
  ASSERT_GT(deep.size(), 255u);
  TDirBrowseDialog dlg(nullptr);
  ASSERT_TRUE(ExecuteWith(dlg, [&](QDialog& d) {
    ASSERT_TRUE(dlg.SelectPath(deep));
    ClickOk(d);
  }));
  // The cut applies to both ways in, a chosen folder here and SetDirName below. It counts bytes,
  // so the result need not name an existing folder.
  EXPECT_EQ(dlg.DirName(), deep.substr(0, 255));
  dlg.SetDirName(deep);
  EXPECT_EQ(dlg.DirName(), deep.substr(0, 255));
}

TEST(DirBrowseDialog, NameThatIsNotUtf8ComesBackExactly) {
  hvtest::TTempTree tree;
  // The byte e9 followed by a space is no valid UTF-8, and ff and fe do not occur in UTF-8 at all.
  // Decoding such a name to text and encoding it again could not bring these bytes back.
  const std::string name = "caf\xe9 \xff\xfe saves";
  tree.MakeFolder(name);
  tree.MakeFolder("caf\xc3\xa9 saves");  // the same name decoded would collide with neither
  TDirBrowseDialog dlg(nullptr);
  std::string selected;
  dlg.OnItemSelect = [&](TDirBrowseDialog*, const std::string& selitem, std::string&, bool& valid) {
    selected = selitem;
    valid = true;
  };
  ASSERT_TRUE(ExecuteWith(dlg, [&](QDialog& d) {
    ASSERT_TRUE(dlg.SelectPath(tree.Path(name)));
    ClickOk(d);
  }));
  EXPECT_EQ(selected, tree.Path(name));
  EXPECT_EQ(dlg.DirName(), tree.Path(name));
  // The returned bytes must still open the folder, which a name that merely looks the same would
  // not.
  EXPECT_TRUE(IsFolder(dlg.DirName()));
}

TEST(DirBrowseDialog, PropertiesChangedBetweenCallsTakeEffect) {
  hvtest::TTempTree tree;
  tree.MakeFolder("A/sub");
  tree.Write("B/notes.txt", "x");
  TEnvVar xdg("XDG_DATA_HOME", tree.Path("xdg"));
  tree.MakeFolder("xdg/Trash");
  // Makes the recycle bin's folder a link to "A", so the first run browses through a link whose
  // target lies elsewhere in the tree.
  ASSERT_EQ(::symlink(tree.Path("A").c_str(), tree.Path("xdg/Trash/files").c_str()), 0);
  TDirBrowseDialog dlg(nullptr);
  dlg.SetTitle("one");
  dlg.SetStartFlag(TBStartFlag::ciRecycleBin);
  EXPECT_FALSE(ExecuteWith(dlg, [&](QDialog& d) {
    EXPECT_EQ(Label(d, "titleLabel")->text(), "one");
    EXPECT_FALSE(Label(d, "statusLabel")->isVisible());
    EXPECT_FALSE(dlg.SelectPath(tree.Path("B")));  // outside the root
    // Found by the path through the link; the root checked below also keeps the link's path and
    // not its target's.
    EXPECT_TRUE(dlg.SelectPath(tree.Path("xdg/Trash/files/sub")));
    d.reject();
  }));
  // After Execute(), Flags() and Root() describe the request of that run, which lets the test
  // compare the two runs.
  EXPECT_EQ(dlg.Flags(), hv::BIF_RETURNONLYFSDIRS);
  EXPECT_EQ(dlg.Root().Path, tree.Path("xdg/Trash/files"));

  dlg.SetTitle("two");
  dlg.SetUserFlag(TBDirFlag::bifBrowseFiles);
  dlg.SetStatusMsg(true);
  // The start flag still asks for the recycle bin; RootDir with a start folder has to win over it.
  dlg.SetRootDir(true);
  dlg.SetStartDir(tree.Path("B"));
  EXPECT_TRUE(ExecuteWith(dlg, [&](QDialog& d) {
    EXPECT_EQ(Label(d, "titleLabel")->text(), "two");
    EXPECT_TRUE(Label(d, "statusLabel")->isVisible());
    // "A" was the content of the first root, so finding it now would mean that the old tree was
    // still in use.
    EXPECT_FALSE(dlg.SelectPath(tree.Path("A")));
    ASSERT_TRUE(dlg.SelectPath(tree.Path("B/notes.txt")));
    ClickOk(d);
  }));
  EXPECT_EQ(dlg.Flags(), hv::BIF_BROWSEINCLUDEFILES | hv::BIF_STATUSTEXT);
  EXPECT_EQ(dlg.Root().Path, tree.Path("B"));
  EXPECT_EQ(dlg.DirName(), tree.Path("B/notes.txt"));
}

TEST(DirBrowseDialog, NewStyleMakesAFolderUnderTheSelectionAndRenamesIt) {
  hvtest::TTempTree tree;
  tree.MakeFolder("game");
  TDirBrowseDialog dlg(nullptr);
  dlg.SetNewStyle(true);
  std::string lastSelected;
  dlg.OnItemSelect = [&](TDirBrowseDialog*, const std::string& selitem, std::string&, bool& valid) {
    lastSelected = selitem;
    valid = true;
  };
  ASSERT_TRUE(ExecuteWith(dlg, [&](QDialog& d) {
    // A range between the smallest and the largest width means that the window can be resized; the
    // classic style below has none.
    EXPECT_LT(d.minimumWidth(), d.maximumWidth());
    ASSERT_TRUE(dlg.SelectPath(tree.Path("game")));
    // The click makes the folder on disk at once under a default name, selects it and opens an
    // editor on its row. The lines below check these in turn.
    Button(d, "newFolderButton")->click();
    EXPECT_TRUE(IsFolder(tree.Path("game/New Folder")));
    EXPECT_EQ(lastSelected, tree.Path("game/New Folder"));
    // While a row is being renamed, its editor is a line edit somewhere below the tree view.
    auto* editor = d.findChild<QTreeView*>("folderTree")->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Saves");
    SendKey(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits the edit through a queued call
    // The rename alone has to report the new path; nothing else is selected in between.
    EXPECT_EQ(lastSelected, tree.Path("game/Saves"));
    ClickOk(d);
  }));
  EXPECT_EQ(dlg.DirName(), tree.Path("game/Saves"));
  EXPECT_TRUE(IsFolder(tree.Path("game/Saves")));
  // The folder was renamed, not made a second time.
  EXPECT_FALSE(IsFolder(tree.Path("game/New Folder")));
}

TEST(DirBrowseDialog, ClassicStyleIsFixedAndHasNoNewFolderButton) {
  TDirBrowseDialog dlg(nullptr);
  ExecuteWith(dlg, [](QDialog& d) {
    // Equal limits leave the window a single size.
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_FALSE(Button(d, "newFolderButton")->isVisible());
    d.reject();
  });
}

QTreeView* Tree(QDialog& d) { return d.findChild<QTreeView*>("folderTree"); }

// The names of the rows below the tree's current item.
std::vector<std::string> ChildNames(QTreeView& tree) {
  // Keeps the model's row order, so comparing the result with a list checks the sorting too.
  std::vector<std::string> names;
  const QModelIndex at = tree.currentIndex();
  for (int row = 0; row < tree.model()->rowCount(at); ++row)
    names.push_back(tree.model()->index(row, 0, at).data().toString().toStdString());
  return names;
}

std::string CurrentPath(QTreeView& tree) {
  // The cast holds only while the view uses the browse model directly; a proxy model in between
  // would break both the cast and the index.
  const auto* model = static_cast<const hv::TDirBrowseModel*>(tree.model());
  const hv::TBrowseItem* item = model->Item(tree.currentIndex());
  return item ? item->Path : std::string();
}

// Opens the tree's context menu over its current item and triggers the entry of that
// text; returns whether the entry was there and checkable.
bool TriggerContextEntry(QTreeView& tree, const QString& text) {
  bool found = false;
  // Queued before the menu is opened, to run from the event loop that serves it. The menu has to
  // be dealt with inside sendEvent below, because found is captured by reference and returned
  // right after it.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return ADD_FAILURE() << "no context menu";
    for (QAction* action : menu->actions()) {
      if (action->text() != text) continue;
      found = action->isCheckable();
      // Chosen as from the keyboard, by making the entry active and pressing Return, so the menu
      // closes itself as well.
      menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
      return;
    }
    // Without the entry the menu must still be closed, or its event loop would go on; found stays
    // false.
    menu->close();
  });
  // The event carries the position twice, in the viewport's coordinates and in the screen's.
  const QPoint at = tree.visualRect(tree.currentIndex()).center();
  QContextMenuEvent event(QContextMenuEvent::Keyboard, at, tree.viewport()->mapToGlobal(at));
  QApplication::sendEvent(tree.viewport(), &event);
  return found;
}

// Ctrl+H and the tree's context menu show and hide the names beginning with "."; the
// choice carries over to the next dialog, and the typed start of a name selects it.
TEST(DirBrowseDialog, HiddenFoldersAreShownOnRequestForTheRestOfTheRun) {
  hvtest::TTempTree tree;
  tree.MakeFolder("home/player/.local/share/Halvane/Saves");
  tree.MakeFolder("home/player/.config");
  tree.MakeFolder("home/player/Documents");
  tree.MakeFolder("home/player/Music");
  tree.MakeFolder("home/player/.only hidden inside/.cache");
  TEnvVar home("HOME", tree.Path("home/player"));
  const std::vector<std::string> plain = {"Documents", "Music"};
  // Names with a dot sort first; the row numbers used further down (1 for ".local", 2 for ".only
  // hidden inside") count in this list.
  const std::vector<std::string> all = {".config", ".local", ".only hidden inside", "Documents", "Music"};
  // The choice is shared by all dialogs of the process. The test needs it off at the start and
  // switches it off again before it ends, so that later tests find it unchanged.
  ASSERT_FALSE(hv::TDirBrowseWindow::ShowHidden());

  TDirBrowseDialog first(nullptr);
  EXPECT_TRUE(ExecuteWith(first, [&](QDialog& d) {
    d.activateWindow();
    // Qt matches shortcuts only in the active window, so the keys have to wait until the dialog is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QTreeView& view = *Tree(d);
    EXPECT_EQ(CurrentPath(view), tree.Path("home/player"));
    EXPECT_EQ(ChildNames(view), plain);
    QTest::keyClicks(&view, ".lo");  // nothing hidden to find yet
    EXPECT_EQ(CurrentPath(view), tree.Path("home/player"));
    QTest::keyClick(&view, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(ChildNames(view), all);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);  // a new search, not a longer one
    QTest::keyClicks(&view, ".lo");
    EXPECT_EQ(CurrentPath(view), tree.Path("home/player/.local"));
    // A folder that holds only hidden names now has something to open.
    const QModelIndex onlyHidden = view.model()->index(2, 0, view.currentIndex().parent());
    // Row 2 is ".only hidden inside", whose one child ".cache" has only now become visible.
    EXPECT_TRUE(view.model()->hasChildren(onlyHidden));
    ASSERT_TRUE(first.SelectPath(tree.Path("home/player/.local/share/Halvane")));
    ClickOk(d);
  }));
  EXPECT_EQ(first.DirName(), tree.Path("home/player/.local/share/Halvane"));
  // The choice outlives the dialog that made it, and the second dialog starts from it.
  EXPECT_TRUE(hv::TDirBrowseWindow::ShowHidden());

  TDirBrowseDialog second(nullptr);
  second.SetStartDir(tree.Path("home/player/.local/share"));
  EXPECT_FALSE(ExecuteWith(second, [&](QDialog& d) {
    QTreeView& view = *Tree(d);
    EXPECT_EQ(CurrentPath(view), tree.Path("home/player/.local/share"));
    // Two steps up from ".local/share" is the home folder, whose children are compared next.
    view.setCurrentIndex(view.currentIndex().parent().parent());
    EXPECT_EQ(ChildNames(view), all);
    view.setCurrentIndex(view.model()->index(1, 0, view.currentIndex()));  // .local
    // Hidden again: the folders on the way to the selection stay, the others go.
    EXPECT_TRUE(TriggerContextEntry(view, "Show Hidden Folders"));
    // The selected folder is itself a hidden one; hiding must not move the selection off it.
    EXPECT_EQ(CurrentPath(view), tree.Path("home/player/.local"));
    view.setCurrentIndex(view.currentIndex().parent());
    // ".local" stays because the selection lies on it, while ".config" and ".only hidden inside"
    // are gone.
    EXPECT_EQ(ChildNames(view), (std::vector<std::string>{".local", "Documents", "Music"}));
    d.reject();
  }));
  EXPECT_FALSE(hv::TDirBrowseWindow::ShowHidden());

  TDirBrowseDialog third(nullptr);
  EXPECT_FALSE(ExecuteWith(third, [&](QDialog& d) {
    // The exception for ".local" belonged to the second dialog's selection; a new dialog shows the
    // plain names only.
    EXPECT_EQ(ChildNames(*Tree(d)), plain);
    d.reject();
  }));
}

// A name wider than the tree scrolls sideways instead of being cut; short names need no
// scroll bar.
TEST(DirBrowseDialog, LongNamesScrollTheTreeSideways) {
  hvtest::TTempTree tree;
  // 8 + 150 + 4 = 162 characters: too wide for the tree, yet short enough for a file name.
  const std::string longName = "Halvane " + std::string(150, 'w') + " end";
  tree.MakeFolder("short/" + longName);
  tree.MakeFolder("other/a");
  for (const char* folder : {"short", "other"}) {
    SCOPED_TRACE(folder);
    TDirBrowseDialog dlg(nullptr);
    dlg.SetRootDir(true);  // the folder alone, so nothing else decides the widest name
    dlg.SetStartDir(tree.Path(folder));
    ExecuteWith(dlg, [&](QDialog& d) {
      QTreeView& view = *Tree(d);
      // Lets pending layout work finish, so that the widths and scroll ranges read below are
      // settled.
      QApplication::processEvents();
      const bool wide = std::string(folder) == "short";
      QScrollBar* bar = view.horizontalScrollBar();
      EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
      if (wide) {
        // The start folder is the top of the tree and the current item, so its first child is the
        // long name.
        const QModelIndex named = view.model()->index(0, 0, view.currentIndex());
        EXPECT_EQ(named.data().toString().toStdString(), longName);
        const int textWidth = view.fontMetrics().horizontalAdvance(named.data().toString());
        // At least the text's width, since the indentation and the icon may add to it.
        EXPECT_GE(view.columnWidth(0), textWidth);
        EXPECT_GT(bar->maximum(), 0);
        // The furthest scroll position plus the visible width has to reach the column's end, or
        // the last letters could not be brought into view.
        EXPECT_GE(bar->maximum() + view.viewport()->width(), view.columnWidth(0));
        // Selecting the long name keeps the tree's lines before it in view.
        EXPECT_EQ(bar->value(), 0);
        ASSERT_TRUE(dlg.SelectPath(tree.Path("short/" + longName)));
        EXPECT_EQ(bar->value(), 0);
      } else {
        // A maximum of 0 leaves nothing to scroll.
        EXPECT_EQ(bar->maximum(), 0);
      }
      d.reject();
    });
  }
}

TEST(DirBrowseNetwork, MountTableGivesTheComputersOfNetworkFileSystems) {
  // The fields of a line are the source, the mount point, the type and the options. The first and
  // the tmpfs line are not network file systems, and "nocolon" does not split into computer and
  // path; all three must be dropped.
  const std::string table =
      "/dev/vda / ext4 rw 0 0\n"
      "fileserver:/export/games /mnt/games nfs4 rw 0 0\n"
      "[fd00::7]:/srv /mnt/v6 nfs rw 0 0\n"
      "//nas/Saved\\040Games /mnt/my\\040saves cifs rw 0 0\n"
      "player@laptop:/home/player /mnt/laptop fuse.sshfs rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "nocolon /mnt/x nfs rw 0 0\n";
  // What is left is computer, remote path and mount point: the brackets round an IPv6 address and
  // the user before "@" are gone, and \040, the table's octal form of a space (4 * 8 = 32), is
  // decoded in both the share and the mount point.
  const std::vector<hv::TNetworkShare> expected = {
      {"fileserver", "/export/games", "/mnt/games"},
      {"fd00::7", "/srv", "/mnt/v6"},
      {"nas", "Saved Games", "/mnt/my saves"},
      {"laptop", "/home/player", "/mnt/laptop"},
  };
  EXPECT_EQ(hv::ParseNetworkMounts(table), expected);
}

TEST(DirBrowseNetwork, PrintcapGivesTheQueueNames) {
  // Covers a comment, an empty line, an entry continued over lines by a backslash, and a queue
  // that occurs twice. The queue's name ends at the first "|" or ":", so "HP LaserJet" is not
  // taken, and a repeated name is listed once.
  const std::string printcap =
      "# This file was automatically generated\n"
      "Office_Laser|HP LaserJet:rm=server:rp=Office_Laser:\n"
      "photo:\\\n"
      "\t:lp=/dev/usb/lp0:\\\n"
      "\t:sd=/var/spool/photo:\n"
      "\n"
      "Office_Laser|again:\n";
  EXPECT_EQ(hv::ParsePrintcap(printcap), (std::vector<std::string>{"Office_Laser", "photo"}));
}

TEST(DirBrowseModel, ComputersShowTheirSharesUnlessBelowDomain) {
  hvtest::TTempTree tree;
  tree.MakeFolder("mnt/games/Slot 1");
  for (bool listShares : {true, false}) {
    SCOPED_TRACE(listShares);
    hv::TBrowseModelSetup setup;
    setup.Root = {TBrowseRootKind::Network, ""};
    setup.ListShares = listShares;
    setup.LocalHost = "here";
    // The share's third field is the folder where it is mounted here, which is where its contents
    // come from.
    setup.Shares = {{"fileserver", "/export/games", tree.Path("mnt/games")}};
    hv::TDirBrowseModel model(setup);
    const QModelIndex top = model.TopIndex();
    // The local computer and the file server are both listed, whether or not shares are shown.
    ASSERT_EQ(model.rowCount(top), 2);
    EXPECT_EQ(model.Item(model.index(0, 0, top))->Name, "here");
    const QModelIndex server = model.index(1, 0, top);
    EXPECT_EQ(model.Item(server)->Name, "fileserver");
    EXPECT_EQ(model.rowCount(server), listShares ? 1 : 0);
    // A computer is found by its bare name, a folder by its full path.
    EXPECT_EQ(model.FindPath("fileserver"), server);
    // The folder can be reached only through the share. With shares off it must not be found,
    // although it exists on disk.
    const QModelIndex slot = model.FindPath(tree.Path("mnt/games/Slot 1"));
    EXPECT_EQ(slot.isValid(), listShares);
    if (listShares) {
      // The folder's parent is the share, and the share's parent is the computer.
      EXPECT_EQ(slot.parent().parent(), server);
    }
  }
}

TEST(DirBrowseModel, ExpandersOnlyWhereThereIsSomethingToList) {
  hvtest::TTempTree tree;
  tree.MakeFolder("empty");
  tree.MakeFolder("nested/inner");
  tree.MakeFolder("hidden only/.cache");
  tree.Write("files only/a.sav", "x");
  // Serves only to make "linked"; it is removed again below, so that the folder holds nothing but
  // the link.
  tree.MakeFolder("linked/target");
  tree.Symlink(tree.Path("nested"), "linked/to nested");
  ::rmdir(tree.Path("linked/target").c_str());
  struct TRow {
    const char* Folder;
    bool Folders, WithFiles;
  };
  // Hidden names and, with files off, plain files do not count as something to list, while a link
  // to a folder does.
  const TRow rows[] = {
      {"empty", false, false},
      {"nested", true, true},
      {"hidden only", false, false},
      {"files only", false, true},
      {"linked", true, true},
  };
  for (bool showFiles : {false, true}) {
    hv::TBrowseModelSetup setup;
    setup.Root = {TBrowseRootKind::FileSystem, tree.Root()};
    setup.ShowFiles = showFiles;
    hv::TDirBrowseModel model(setup);
    for (const TRow& row : rows) {
      SCOPED_TRACE(std::string(row.Folder) + (showFiles ? " with files" : ""));
      const QModelIndex at = model.FindPath(tree.Path(row.Folder));
      ASSERT_TRUE(at.isValid());
      const bool expected = showFiles ? row.WithFiles : row.Folders;
      // Asked before fetchMore, so the answer must be right without the children being loaded.
      EXPECT_EQ(model.hasChildren(at), expected);
      model.fetchMore(at);
      // After loading, the rows have to bear out the earlier answer: an expander that opens onto
      // nothing fails here.
      EXPECT_EQ(model.rowCount(at) > 0, expected);
    }
  }
}

}  // namespace

// Replaces the stock main because widgets need a QApplication first. The platform has to be set
// before that object reads it; the last argument 0 keeps a value already in the environment, so
// the tests can also be run on a real display.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
