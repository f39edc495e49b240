// The driver's body on every system, with the console replaced by captured text: how its
// progress line is cleared before a line of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/hvsavedriver.h"
#include "tests/support/temptree.h"

namespace {

TEST(HvSaveDriver, ClearsTheProgressLineWithTheControlOrWithSpaces) {
  hvtest::TTempTree tree;
  tree.Write("a/save", "the same bytes");
  tree.Write("b/save", "the same bytes");
  for (const bool controls : {true, false}) {
    SCOPED_TRACE(controls ? "erase-line control" : "no line controls");
    std::string err;
    hv::TDriverIo io;
    io.Out = [](const std::string&) {};
    io.Err = [&](const std::string& text) { err += text; };
    io.ReadLine = [](std::string&) { return false; };
    io.ShowProgress = true;
    io.LineControls = controls;
    const int status = hv::RunHvSave({"hvsave", "--dry-run", "--verbose", tree.Root()},
                                     [](const std::string&) { return true; }, io);
    ASSERT_EQ(status, 0) << err;
    const size_t line = err.find("would link: ");
    ASSERT_NE(line, std::string::npos) << err;
    // The last progress text drawn before the line, and what cleared it.
    const std::string before = err.substr(0, line);
    const size_t progress = before.rfind(" files (");
    ASSERT_NE(progress, std::string::npos) << err;
    const size_t start = before.rfind('\r', progress);
    const size_t end = before.find('\r', progress);
    ASSERT_NE(end, std::string::npos) << err;
    const std::string shown = before.substr(start + 1, end - start - 1);
    const std::string clearing = before.substr(end);
    if (controls) {
      EXPECT_EQ(clearing, "\r\033[K");
    } else {
      EXPECT_EQ(clearing, "\r" + std::string(shown.size(), ' ') + "\r");
      EXPECT_EQ(err.find('\033'), std::string::npos) << err;
    }
  }
}

}  // namespace
