// The self-test's probes (hv_selftest.exe, beside the tests), made to run on this drive
// whatever it reports, so that their code runs under Wine too: each probe gives its line,
// and the result file holds what the program printed.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/widepath.h"
#include "tests/support/runprogram.h"
#include "tests/support/temptree.h"

namespace {

std::string ProbesExe() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::wstring probes = self.substr(0, self.rfind(L'\\')) + L"\\hv_selftest.exe";
  return ::GetFileAttributesW(probes.c_str()) == INVALID_FILE_ATTRIBUTES ? "" : hv::Narrow(probes);
}

TEST(SelfTestProbes, EachProbeGivesItsLineOnAnyDrive) {
  const std::string exe = ProbesExe();
  if (exe.empty()) GTEST_SKIP() << "hv_selftest.exe is not beside the tests";
  hvtest::TTempTree tree;
  tree.MakeFolder("work");
  const std::string result = tree.Path("selftest-result.txt");
  std::string output;
  // No test program's report: that is said, and the exit status is 1.
  EXPECT_EQ(hvtest::RunProgram({exe, "--all-drives", tree.Path("work"), result, "hv_none"}, &output), 1) << output;
  std::ifstream in(hv::Widen(result).c_str(), std::ios::binary);
  std::ostringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), output);
  EXPECT_NE(output.find("\r\nTests: 0 passed, 0 failed, 0 skipped\r\n"), std::string::npos) << output;
  EXPECT_NE(output.find("\r\nmissing: hv_none: no report (the program ended with exit status unknown)\r\n"),
            std::string::npos)
      << output;
  for (const char* probe : {"rename by handle over a held copy", "compression", "1,023 names per file",
                            "hvsave --dry-run . (a relative folder)", "a folder with only the Modify right",
                            "OneDrive placeholder"}) {
    SCOPED_TRACE(probe);
    const std::string head = std::string("\r\nprobe ") + probe + ": ";
    const size_t at = output.find(head);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string said = output.substr(at + head.size(), output.find("\r\n", at + head.size()) - at - head.size());
    EXPECT_FALSE(said.empty());
    EXPECT_EQ(said.find("this drive does not report"), std::string::npos) << said;
  }
}

}  // namespace
