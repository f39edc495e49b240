// The driver on Windows: the run path it hands the optimizer, hvsave.exe itself on the
// save slots (refused where the volume is unsuitable, as every Wine drive is), and the
// driver's body with only the volume query replaced, which prints the report Linux's
// hvsave prints for the same tree.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/escapedpath.h"
#include "cli/cliargs.h"
#include "cli/hvsavedriver.h"
#include "engine/programtexts.h"
#include "platform/syscalls.h"
#include "platform/volumeinfo.h"
#include "platform/win32/widepath.h"
#include "tests/support/runprogram.h"
#include "tests/support/saveslots.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::TTempTree;
using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// build-win/hvsave.exe, beside the tests' folder (or beside the tests themselves, where
// both were copied into one folder); empty when it is in neither place.
std::string HvSaveExe() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  const std::wstring folder = self.substr(0, self.rfind(L'\\'));
  for (const std::wstring& candidate : {folder.substr(0, folder.rfind(L'\\')) + L"\\hvsave.exe", folder + L"\\hvsave.exe"})
    if (::GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return hv::Narrow(candidate);
  return "";
}

// The six lines for the save slots where the size on disk of a file is its length: files
// that are neither compressed nor sparse, on NTFS, and every file under Wine.
const Lines kSaveSlotsReport = {
    "Original Size On Disk: 2.58 MB.", "Final Size On Disk: 0.86 MB.", "Saved Size On Disk: 1.72 MB.",
    "Total Files Processed: 12",       "Duplicate Files Replaced: 6",   "Unique Files: 6",
};

TEST(CliArgs, RunPathAppendsOneBackslash) {
  EXPECT_EQ(hv::RunPath("saves"), "saves\\");
  EXPECT_EQ(hv::RunPath("C:\\Users\\p\\Saved Games\\\\"), "C:\\Users\\p\\Saved Games\\");
  EXPECT_EQ(hv::RunPath("C:/Users/p/Saves/"), "C:/Users/p/Saves\\");
  EXPECT_EQ(hv::RunPath("C:\\"), "C:\\");
  EXPECT_EQ(hv::RunPath("\\\\server\\share\\saves"), "\\\\server\\share\\saves\\");
}

TEST(HvSaveExe, RefusesAnUnsuitableDriveAndTouchesNothing) {
  const std::string exe = HvSaveExe();
  if (exe.empty()) GTEST_SKIP() << "hvsave.exe is neither beside the tests' folder nor beside the tests";
  TTempTree tree;
  hvtest::WriteSaveSlots(tree);
  const auto listing = tree.Listing();
  std::string output;
  const int status = hvtest::RunProgram({exe, "--yes", tree.Root()}, &output);
  if (hv::VolumeSuitable(tree.RunPath())) {
    // On NTFS the program runs: its report is the one below.
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(SplitLines(output), kSaveSlotsReport);
    return;
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(SplitLines(output), Lines{hv::kDriveMessage});
  EXPECT_EQ(tree.Listing(), listing);
}

TEST(HvSaveExe, TakesNamesOutsideTheCodePageFromItsCommandLine) {
  const std::string exe = HvSaveExe();
  if (exe.empty()) GTEST_SKIP() << "hvsave.exe is neither beside the tests' folder nor beside the tests";
  TTempTree tree;
  const std::string folder = "\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96 \xce\xb1\xcf\x80\xce\xbf";  // "セーブ απο"
  tree.MakeFolder(folder);
  std::string output;
  const int status = hvtest::RunProgram({exe, "--yes", tree.Path(folder)}, &output);
  // Not "is not a folder": the folder was found under its own name.
  if (hv::VolumeSuitable(tree.RunPath())) {
    EXPECT_EQ(status, 0) << output;
  } else {
    EXPECT_EQ(status, 1) << output;
    EXPECT_EQ(SplitLines(output), Lines{hv::kDriveMessage});
  }
}

struct TCaptured {
  std::string Out, Err;
  std::string Answer;  // none when empty: the input ends
  hv::TDriverIo Io() {
    hv::TDriverIo io;
    io.Out = [this](const std::string& text) { Out += text; };
    io.Err = [this](const std::string& text) { Err += text; };
    io.ReadLine = [this](std::string& answer) {
      answer = Answer;
      return !Answer.empty();
    };
    return io;
  }
};

// The current folder, changed for a test and then put back.
class TCurrentFolder {
public:
  explicit TCurrentFolder(const std::string& path) {
    FSaved.resize(::GetCurrentDirectoryW(0, nullptr));
    FSaved.resize(::GetCurrentDirectoryW(static_cast<DWORD>(FSaved.size()), FSaved.data()));
    EXPECT_TRUE(::SetCurrentDirectoryW(hv::Widen(path).c_str()));
  }
  ~TCurrentFolder() { ::SetCurrentDirectoryW(FSaved.c_str()); }

private:
  std::wstring FSaved;
};

// A folder typed relative to the current folder or drive ("D:" alone is the current
// folder of drive D): the checks, the question, the drive check and the run all take the
// one absolute folder, and nothing beside it is linked.
TEST(HvSaveDriver, ARelativeFolderIsResolvedOnceForTheChecksTheQuestionAndTheRun) {
  const std::string save(4000, 's');
  for (const std::string typed : {"the drive alone", ".", "..\\inner"}) {
    SCOPED_TRACE(typed);
    TTempTree outer;
    outer.Write("outside.sav", save);
    outer.Write("inner/a.sav", save);
    outer.Write("inner/b.sav", save);
    outer.Write("inner/kept.sav", save, 0444);
    const std::string inner = outer.Path("inner");
    const TCurrentFolder here(inner);
    const std::string argument = typed == "the drive alone" ? inner.substr(0, 2) : typed;
    ASSERT_EQ(argument.size() == 2, argument.back() == ':');
    TCaptured captured;
    captured.Answer = "y";
    std::vector<std::string> asked;
    const int status = hv::RunHvSave({"hvsave", "--verbose", argument},
                                     [&](const std::string& path) {
                                       asked.push_back(path);
                                       return true;
                                     },
                                     captured.Io());
    ASSERT_EQ(status, 0) << captured.Err;
    EXPECT_EQ(asked, Lines{inner + "\\"});
    const Lines err = SplitLines(captured.Err);
    ASSERT_GE(err.size(), 2u) << captured.Err;
    EXPECT_EQ(err[0], "Folder: '" + hv::EscapedPath(inner) + "'");
    EXPECT_EQ(err.back(), "left: read-only: " + hv::EscapedPath(inner + "\\kept.sav"));
    EXPECT_EQ(outer.Identity("inner/a.sav"), outer.Identity("inner/b.sav"));
    EXPECT_EQ(outer.Links("outside.sav"), 1u) << "nothing outside the folder is touched";
  }
}

// hvsave.exe itself, given a name relative to the current folder of a drive: each
// message names the absolute path.
TEST(HvSaveExe, MessagesNameTheAbsolutePathOfADriveRelativeArgument) {
  const std::string exe = HvSaveExe();
  if (exe.empty()) GTEST_SKIP() << "hvsave.exe is neither beside the tests' folder nor beside the tests";
  TTempTree tree;
  tree.Write("slot.sav", "s");
  const TCurrentFolder here(tree.Root());
  const std::string drive = tree.Root().substr(0, 2);
  std::string output;
  EXPECT_EQ(hvtest::RunProgram({exe, "--yes", drive + "slot.sav"}, &output), 4);
  EXPECT_EQ(SplitLines(output), Lines{"hvsave: '" + hv::EscapedPath(tree.Path("slot.sav")) + "' is not a folder"});
  output.clear();
  EXPECT_EQ(hvtest::RunProgram({exe, "--yes", drive + "missing"}, &output), 4);
  ASSERT_EQ(SplitLines(output).size(), 1u) << output;
  EXPECT_EQ(SplitLines(output)[0].rfind("hvsave: cannot reach '" + hv::EscapedPath(tree.Path("missing")) + "': ", 0), 0u)
      << output;
}

TEST(HvSaveDriver, WithTheVolumeQueryReplacedPrintsTheReportOfLinux) {
  TTempTree tree;
  hvtest::WriteSaveSlots(tree);
  TCaptured captured;
  std::vector<std::string> asked;
  const int status = hv::RunHvSave({"hvsave", "--yes", tree.Root()},
                                   [&](const std::string& path) {
                                     asked.push_back(path);
                                     return true;
                                   },
                                   captured.Io());
  ASSERT_EQ(status, 0) << captured.Err;
  EXPECT_EQ(asked, Lines{tree.RunPath()});
  const Lines lines = SplitLines(captured.Out);
  EXPECT_EQ(lines, kSaveSlotsReport);
  // The counts are those of Linux (sizes on disk differ between file systems).
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(Lines(lines.begin() + 3, lines.end()), hvtest::SaveSlotsCountLines());
  EXPECT_EQ(tree.Identity("Slot1/world.sav"), tree.Identity("Slot2/backup/world.sav"));
  EXPECT_EQ(tree.Identity("Slot1/world.sav"), tree.Identity("Slot3/world.sav"));
  EXPECT_NE(tree.Identity("Slot1/world.sav"), tree.Identity("Current/world.sav"));
  EXPECT_EQ(tree.Links("Slot2/settings.ini"), 3u);
}

TEST(HvSaveDriver, RefusedByTheVolumeQueryItChangesNothing) {
  TTempTree tree;
  hvtest::WriteSaveSlots(tree);
  const auto listing = tree.Listing();
  TCaptured captured;
  EXPECT_EQ(hv::RunHvSave({"hvsave", "--yes", tree.Root()}, [](const std::string&) { return false; }, captured.Io()), 1);
  EXPECT_EQ(captured.Err, std::string(hv::kDriveMessage) + "\n");
  EXPECT_EQ(captured.Out, "");
  EXPECT_EQ(tree.Listing(), listing);
}

TEST(HvSaveDriver, WithoutYesAnUnansweredQuestionChangesNothing) {
  TTempTree tree;
  hvtest::WriteSaveSlots(tree);
  const auto listing = tree.Listing();
  TCaptured captured;
  EXPECT_EQ(hv::RunHvSave({"hvsave", tree.Root()}, [](const std::string&) { return true; }, captured.Io()), 3);
  EXPECT_EQ(tree.Listing(), listing);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Access refused to the names of a folder the checks found changeable, as controlled
// folder access refuses an unknown program: said once for the run, after it, whatever
// the number of names; another refusal says nothing of it.
TEST(HvSaveDriver, RefusedAccessDuringARunSaysOnceWhatToCheck) {
  for (const DWORD error : {static_cast<DWORD>(ERROR_ACCESS_DENIED), static_cast<DWORD>(ERROR_SHARING_VIOLATION)}) {
    SCOPED_TRACE(error);
    TTempTree tree;
    for (const char* name : {"a.sav", "b.sav", "c.sav", "d.sav"}) tree.Write(name, std::string(3000, 'g'));
    const hv::TScopedSysCall link(&hv::TSysCalls::HardLink, [error](const wchar_t*, const wchar_t*) {
      ::SetLastError(error);
      return FALSE;
    });
    TCaptured captured;
    EXPECT_EQ(hv::RunHvSave({"hvsave", "--yes", "--verbose", tree.Root()}, [](const std::string&) { return true; },
                            captured.Io()),
              0);
    EXPECT_EQ(Count(captured.Err, error == ERROR_ACCESS_DENIED ? "left: access denied: " : "left: in use by another program: "),
              3u)
        << captured.Err;
    EXPECT_EQ(Count(captured.Err, hv::kGuardedFolderNote), error == ERROR_ACCESS_DENIED ? 1u : 0u) << captured.Err;
  }
}

// The folder check refused: the message says what to check besides the user's rights.
TEST(HvSaveDriver, AFolderThatRefusesANewNameSaysWhatToCheck) {
  TTempTree tree;
  tree.Write("a.sav", "a");
  const hv::TScopedSysCall create(&hv::TSysCalls::Create,
                                  [real = hv::SysCalls().Create](const wchar_t* path, DWORD access, DWORD share,
                                                                 DWORD disposition, DWORD flags) {
                                    if (access & FILE_ADD_FILE) {
                                      ::SetLastError(ERROR_ACCESS_DENIED);
                                      return INVALID_HANDLE_VALUE;
                                    }
                                    return real(path, access, share, disposition, flags);
                                  });
  TCaptured captured;
  EXPECT_EQ(hv::RunHvSave({"hvsave", "--yes", tree.Root()}, [](const std::string&) { return true; }, captured.Io()),
            hv::kExitNoPermission);
  EXPECT_EQ(captured.Err, std::string(hv::kNoPermissionMessage) + "\n" + hv::kGuardedFolderNote + "\n");
}

}  // namespace
