// The driver on Windows: the run path it hands the optimizer, hvsave.exe itself on the
// save slots (refused where the volume is unsuitable, as every Wine drive is), and the
// driver's body with only the volume query replaced, which prints the report Linux's
// hvsave prints for the same tree.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "cli/cliargs.h"
#include "cli/escapedpath.h"
#include "cli/hvsavedriver.h"
#include "engine/programtexts.h"
#include "platform/syscalls.h"
#include "platform/volumeinfo.h"
#include "platform/win32/consolecontrol.h"
#include "platform/win32/widepath.h"
#include "tests/support/reportnumbers.h"
#include "tests/support/runprogram.h"
#include "tests/support/saveslots.h"
#include "tests/support/temptree.h"
#include "tests/support/win32/suitablevolumes.h"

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

// The user locale's number separators, as the Regional settings set them, for the
// lifetime of the guard.
class TUserSeparators {
public:
  TUserSeparators(const std::wstring& decimal, const std::wstring& thousands) {
    EXPECT_GT(::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, FDecimal, 16), 0);
    EXPECT_GT(::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, FThousands, 16), 0);
    EXPECT_TRUE(::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal.c_str()));
    EXPECT_TRUE(::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousands.c_str()));
  }
  ~TUserSeparators() {
    ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, FDecimal);
    ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, FThousands);
  }
  TUserSeparators(const TUserSeparators&) = delete;
  TUserSeparators& operator=(const TUserSeparators&) = delete;

private:
  wchar_t FDecimal[16] = {};
  wchar_t FThousands[16] = {};
};

// text with each "," between two digits put as thousands and each "." between two digits
// as decimal.
std::string WithSeparators(const std::string& text, const std::string& thousands, const std::string& decimal) {
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool betweenDigits = i > 0 && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                               std::isdigit(static_cast<unsigned char>(text[i + 1]));
    if (betweenDigits && text[i] == ',')
      shown += thousands;
    else if (betweenDigits && text[i] == '.')
      shown += decimal;
    else
      shown += text[i];
  }
  return shown;
}

// The first six lines of a report (a note on the drive's free space may follow, moved by
// whatever else writes to the drive meanwhile).
Lines SixLines(const std::string& out) {
  Lines lines = SplitLines(out);
  if (lines.size() > 6) lines.resize(6);
  return lines;
}

// Asked, the driver reads the tree first: its question names the folder and holds the
// window's line on what the plan found, with the numbers of a dry run and the separators
// of the user's Regional settings (here a comma before the decimals and a no-break space
// between groups, as in French). "n" or no answer leaves the tree as it was; "y" applies
// the plan the question showed. The drive check is the program's own, with only the
// volume query answering NTFS.
TEST(HvSaveDriver, AsksWithTheDryRunsNumbersInTheRegionalSettingsSeparators) {
  const hvtest::TSuitableVolumes suitable;
  const std::string decimal = ",", thousands = "\xc2\xa0";
  const TUserSeparators separators(hv::Widen(decimal), hv::Widen(thousands));
  TTempTree tree;
  hvtest::WriteSaveSlots(tree);
  // Enough files for their count to be grouped: each of a length of its own, so that the
  // plan reads none of them and the run links none.
  for (int i = 0; i < 1000; ++i) tree.Write("Autosaves/" + std::to_string(i) + ".sav", std::string(1001 + i, 'u'));
  const auto listing = tree.Listing();
  struct TAnswered {
    int Status;
    std::string Out, Err;
  };
  const auto run = [&](std::vector<std::string> args, const std::string& answer) {
    TCaptured captured;
    captured.Answer = answer;
    args.insert(args.begin(), "hvsave");
    const int status = hv::RunHvSave(args, hv::CheckVolume, captured.Io());
    return TAnswered{status, captured.Out, captured.Err};
  };

  const TAnswered dry = run({"--dry-run", tree.Root()}, "");
  ASSERT_EQ(dry.Status, 0) << dry.Err;
  EXPECT_EQ(tree.Listing(), listing);
  const Lines report = {
      WithSeparators("Original Size On Disk: 4.01 MB.", thousands, decimal),
      WithSeparators("Final Size On Disk: 2.29 MB.", thousands, decimal),
      WithSeparators("Saved Size On Disk: 1.72 MB.", thousands, decimal),
      "Total Files Processed: 1012",
      "Duplicate Files Replaced: 6",
      "Unique Files: 1006",
  };
  EXPECT_EQ(SixLines(dry.Out), report);
  const std::string preview =
      WithSeparators("6 of 1,012 files are copies of others; about 1.72 MB will be freed.", thousands, decimal);
  EXPECT_EQ(hvtest::NumbersIn(preview), hvtest::PromisedNumbers(dry.Out)) << dry.Out;
  const std::string question =
      "Folder: '" + hv::EscapedPath(tree.Root()) + "'\n" + preview + "\n" + hv::kWarningText + " [y/N] \n";

  for (const std::string answer : {"n", ""}) {
    SCOPED_TRACE(answer.empty() ? "no answer" : answer);
    const TAnswered no = run({tree.Root()}, answer);
    EXPECT_EQ(no.Status, hv::kExitNotConfirmed);
    EXPECT_EQ(no.Err, question);
    EXPECT_EQ(no.Out, "");
    EXPECT_EQ(tree.Listing(), listing);
  }

  const TAnswered yes = run({tree.Root()}, "y");
  ASSERT_EQ(yes.Status, 0) << yes.Err;
  EXPECT_EQ(yes.Err, question);
  EXPECT_EQ(SixLines(yes.Out), report);
  EXPECT_EQ(tree.Links("Slot2/settings.ini"), 3u);
  EXPECT_EQ(tree.Links("Autosaves/0.sav"), 1u);
  EXPECT_EQ(tree.Identity("Slot1/world.sav"), tree.Identity("Slot3/world.sav"));
  EXPECT_NE(tree.Identity("Slot1/world.sav"), tree.Identity("Current/world.sav"));
}

// The restore's report and its line on the space it needs take the decimal separator of
// the user's Regional settings too, each size in MB with it.
TEST(HvSaveDriver, ARestoresLinesTakeTheUserLocalesDecimalSeparator) {
  const TUserSeparators separators(L",", L".");
  TTempTree tree;
  tree.Write("a.sav", std::string(3000, 'r'));
  tree.HardLink("a.sav", "b.sav");
  TCaptured captured;
  ASSERT_EQ(hv::RunHvSave({"hvsave", "--restore", "--dry-run", tree.Root()}, [](const std::string&) { return true; },
                          captured.Io()),
            0)
      << captured.Err;
  const Lines lines = SplitLines(captured.Out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.find(" MB") != std::string::npos; }),
            3)
      << captured.Out;
  for (const std::string& line : lines) {
    if (line.find(" MB") == std::string::npos) continue;
    EXPECT_TRUE(std::regex_search(line, std::regex("[0-9],[0-9]{2} MB"))) << line;
    EXPECT_FALSE(std::regex_search(line, std::regex("[0-9]\\.[0-9]{2} MB"))) << line;
  }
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

TEST(HvSaveExe, HelpNamesWindowsDrivesAndStopKeys) {
  const std::string exe = HvSaveExe();
  if (exe.empty()) GTEST_SKIP() << "hvsave.exe is neither beside the tests' folder nor beside the tests";
  std::string output;
  EXPECT_EQ(hvtest::RunProgram({exe, "--help"}, &output), 0);
  EXPECT_EQ(output, hv::UsageText());
  for (const char* text : {"NTFS drive with per-file compression", "Ctrl+C or Ctrl+Break", "closing the console window",
                           "\n  130  ", "\n  143  "})
    EXPECT_NE(output.find(text), std::string::npos) << text;
  for (const char* text : {"btrfs", "SIGHUP", "128+N", "a backslash is written"})
    EXPECT_EQ(output.find(text), std::string::npos) << text;
}

// The resources as the loader and Explorer's Details page read them.
TEST(HvSaveExe, CarriesItsManifestAndVersion) {
  const std::string exe = HvSaveExe();
  if (exe.empty()) GTEST_SKIP() << "hvsave.exe is neither beside the tests' folder nor beside the tests";
  const HMODULE module =
      ::LoadLibraryExW(hv::Widen(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  const auto resource = [&](int id, int type) {
    const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (found == nullptr) return std::string();
    return std::string(static_cast<const char*>(::LockResource(::LoadResource(module, found))),
                       ::SizeofResource(module, found));
  };
  const std::string manifest = resource(1, 24);
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
                          "</longPathAware>"),
            std::string::npos)
      << manifest;
  const std::string version = resource(VS_VERSION_INFO, 16);
  ::FreeLibrary(module);
  ASSERT_FALSE(version.empty());
  // The string table: each key and its value, UTF-16 with their terminating zeros, the
  // value aligned to four bytes after its key.
  const std::wstring table(reinterpret_cast<const wchar_t*>(version.data()), version.size() / 2);
  const auto value = [&](const std::wstring& key) {
    const size_t at = table.find(key + L'\0');
    if (at == std::wstring::npos) return std::string();
    size_t start = at + key.size() + 1;
    while (start < table.size() && table[start] == L'\0') ++start;
    return hv::Narrow(table.substr(start, table.find(L'\0', start) - start));
  };
  EXPECT_EQ(value(L"ProductName"), "HV Save Game Space Optimization");
  EXPECT_EQ(value(L"ProductVersion"), HV_VERSION);
  EXPECT_EQ(value(L"FileVersion"), HV_VERSION);
  EXPECT_EQ(value(L"FileDescription"), "HV Save Game Space Optimization, command-line program");
  EXPECT_EQ(value(L"OriginalFilename"), "hvsave.exe");
  EXPECT_NE(value(L"LegalCopyright").find("Copyright (c) 2026 HV Save Game Space Optimization developers"),
            std::string::npos);
}

TEST(EscapedPath, KeepsWindowsBackslashesAndEscapesControls) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Users\\p\\Saved Games\\", "C:\\Users\\p\\Saved Games\\"},
      {"\\\\server\\share\\save\x01.dat", "\\\\server\\share\\save\\x01.dat"},
      {"D:\\\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96", "D:\\\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(hv::EscapedPath(path), shown) << path;
  EXPECT_EQ(hv::LeftLine("C:\\Saves\\a.sav", hv::TLeftReason::ReadOnly), "left: read-only: C:\\Saves\\a.sav\n");
}

// A FOLDER typed as "...\" (as Windows PowerShell completes it): the C runtime keeps the
// quote that follows a backslash, so the program gets the folder with a quote at its end,
// and with the arguments after it joined to it.
TEST(HvSaveExe, SaysWhatABackslashBeforeTheClosingQuoteDid) {
  const std::string exe = HvSaveExe();
  if (exe.empty()) GTEST_SKIP() << "hvsave.exe is neither beside the tests' folder nor beside the tests";
  TTempTree tree;
  hvtest::WriteSaveSlots(tree);
  const auto listing = tree.Listing();
  const std::string root = tree.Root();
  const std::string advice = "' holds a quotation mark: a backslash just before a closing quote keeps the quote in "
                             "the argument; double that backslash, as in \"" + root + "\\\\\"\n";
  struct TCase {
    std::string Line, Folder;
  };
  const std::vector<TCase> cases = {
      {"\"" + exe + "\" --yes \"" + root + "\\\"", root + "\""},
      {"\"" + exe + "\" \"" + root + "\\\" --yes", root + "\" --yes"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    std::string output;
    EXPECT_EQ(hvtest::RunCommandLine(c.Line, &output), hv::kExitUsage);
    EXPECT_EQ(output, "hvsave: FOLDER '" + c.Folder + advice);
  }
  EXPECT_EQ(tree.Listing(), listing);
}

TEST(HvSaveDriver, NamesAFolderItCannotReachAsTyped) {
  TTempTree tree;
  TCaptured captured;
  const std::string gone = tree.Path("Saved Games/gone");
  EXPECT_EQ(hv::RunHvSave({"hvsave", "--yes", gone}, [](const std::string&) { return true; }, captured.Io()),
            hv::kExitFolder);
  EXPECT_EQ(captured.Err.rfind("hvsave: cannot reach '" + gone + "': ", 0), 0u) << captured.Err;
  EXPECT_EQ(gone.find("\\\\"), std::string::npos) << gone;
}

// Closing the console cannot be done on demand, so the handler the run registers is given
// the event, in a thread of its own as the system would call it: the run stops between two
// files, and the handler returns (after which the system ends the process) only once the
// run has stopped.
TEST(HvSaveDriver, ClosingTheConsoleStopsTheRunBetweenTwoFiles) {
  TTempTree tree;
  for (int slot = 0; slot < 150; ++slot) tree.Write("Slot" + std::to_string(slot) + "/world.sav", "the same world");
  const auto contents = tree.Contents();
  TCaptured captured;
  hv::TDriverIo io = captured.Io();
  std::optional<std::thread> handler;
  std::atomic<int> answer{-1};
  io.ShowProgress = true;
  io.CatchStopSignals = true;
  io.Err = [&](const std::string& text) {
    captured.Err += text;
    if (!handler && text.find(" files (") != std::string::npos)
      handler.emplace([&] { answer = hv::OnConsoleControl(CTRL_CLOSE_EVENT); });
  };
  const int status = hv::RunHvSave({"hvsave", "--yes", tree.Root()}, [](const std::string&) { return true; }, io);
  ASSERT_TRUE(handler) << captured.Err;
  handler->join();
  EXPECT_EQ(status, 128 + SIGTERM) << captured.Err;
  EXPECT_EQ(answer.load(), TRUE);
  EXPECT_NE(captured.Err.find("hvsave: interrupted; the run stops between two files and gives no report\n"),
            std::string::npos)
      << captured.Err;
  EXPECT_EQ(captured.Out, "");
  // Every name is still there with its bytes, linked or not.
  EXPECT_EQ(tree.Contents(), contents);
}

}  // namespace
