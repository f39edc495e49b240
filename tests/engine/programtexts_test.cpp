// The texts both windows build from the program's own facts: the application's title and
// the error box's message, on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/programtexts.h"
#include "platform/pathrules.h"

namespace {

TEST(ProgramTexts, TitleIsTheProgramNameCutAtItsFirstDotWithTheRestInLowerCase) {
  const struct {
    const char* Path;  // "/" stands for each separator the system reads
    const char* Title;
  } rows[] = {
      {"/usr/local/bin/HVSaveGameOpt", "Hvsavegameopt"},
      {"/Program Files/HV/HVSaveGameOpt.exe", "Hvsavegameopt"},
      {"HVSaveGameOpt.exe", "Hvsavegameopt"},
      {"/opt/hv.2/Save.Game.Opt", "Save"},  // a dot in a folder's name does not count
      {"/odd.dir/my.Program.EXE", "my"},
      {"/x/hv_window_tests", "hv_window_tests"},  // the first character stays as it is
      {"/tools/hvSAVEgameopt", "hvsavegameopt"},
      {"/x/Q", "Q"},
      {"/x/x.exe", "x"},
      {"/x/\xC3\x84\xC3\x96\xC3\x9C", "\xC3\x84\xC3\xB6\xC3\xBC"},  // "ÄÖÜ": "Äöü"
      {"/A/\xC3\x89" "COLE.exe", "\xC3\x89" "cole"},                  // "ÉCOLE.exe": "École"
      {"/x/.hidden", ""},
      {"/x/", ""},
  };
  for (const auto& row : rows) {
    std::string systemPath = row.Path;
    std::replace(systemPath.begin(), systemPath.end(), '/', hv::kPathSeparator);
    for (const std::string& path : {std::string(row.Path), systemPath}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(hv::ApplicationTitle(path), row.Title);
    }
  }
}

TEST(ProgramTexts, ErrorBoxAddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
  const struct {
    const char* Message;
    const char* Shown;
  } rows[] = {
      {"Done.", "Done."},
      {"Failed", "Failed."},
      {"Really?", "Really?."},
      {"Stop!", "Stop!"},
      {"Size -", "Size -"},
      {"a,", "a,"},
      {"x/", "x/."},
      {"9", "9."},
      {"quoted\"", "quoted\""},
      {"Ends in a space ", "Ends in a space "},
      {"", ""},
      {"gr\xC3\xBCn", "gr\xC3\xBCn."},  // every character beyond ASCII sorts after it
      {hv::kDriveMessage, hv::kDriveMessage},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Message);
    EXPECT_EQ(hv::ExceptionMessageText(row.Message), row.Shown);
  }
}

}  // namespace
