// The optimizer's rules as Windows states them: the owner rule over owner SIDs, and
// compression asked for each content met first (never for a copy, nor for a file the
// listing shows compressed already). Wine's drives have neither other owners nor
// compression, so the system-call table supplies them; on NTFS the real calls are
// checked in ntfs_test.cpp.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "tests/support/recordingrun.h"
#include "tests/support/temptree.h"

namespace {

using hvtest::RecordRun;
using hvtest::TTempTree;

const std::string kSave(4000, 'w');

std::string NameOf(HANDLE handle) {
  std::wstring path(1024, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  path.resize(length < path.size() ? length : 0);
  const std::string full = hv::Narrow(path);
  return full.substr(full.find_last_of("\\/") + 1);
}

// An access list is compared as well as the owner: the last two files have the same
// owner (the administrators' group) but one grants everyone full access and the other
// only reading, so neither is linked to the other, nor to the first two (their real
// owner).
TEST(WinOptimizer, CopiesLinkOnlyToAFirstFileOfTheirAccessList) {
  TTempTree tree;
  const auto order = hvtest::WalkOrder(tree, "", {"p", "q", "r", "s"});
  for (const std::string& name : order) tree.Write(name, kSave);
  const std::vector<std::pair<std::string, const wchar_t*>> lists = {{order[2], L"O:BAD:(A;;FA;;;WD)"},
                                                                     {order[3], L"O:BAD:(A;;FR;;;WD)"}};
  hv::TScopedSysCall owner(&hv::TSysCalls::Owner, [&, real = hv::SysCalls().Owner](HANDLE file, PSID* sid,
                                                                                   PSECURITY_DESCRIPTOR* descriptor) {
    const std::string name = NameOf(file);
    const auto found = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == name; });
    if (found == lists.end()) return real(file, sid, descriptor);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(found->second, SDDL_REVISION_1, descriptor, nullptr))
      return ::GetLastError();
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(*descriptor, sid, &defaulted);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.DuplicatesReplaced, 1);
  EXPECT_EQ(tree.Identity(order[0]), tree.Identity(order[1]));
  EXPECT_NE(tree.Identity(order[2]), tree.Identity(order[3]));
  EXPECT_NE(tree.Identity(order[0]), tree.Identity(order[2]));
  EXPECT_NE(tree.Identity(order[0]), tree.Identity(order[3]));
  EXPECT_EQ(run.Left, (std::vector<std::pair<std::string, hv::TLeftReason>>{
                          {tree.RunPath() + order[2], hv::TLeftReason::OwnerDiffers},
                          {tree.RunPath() + order[3], hv::TLeftReason::OwnerDiffers}}));
}

// Files of names other than those given keep their real owner; these get the
// administrators' group as owner.
TEST(WinOptimizer, CopiesLinkOnlyToAFirstFileOfTheirOwner) {
  TTempTree tree;
  const auto order = hvtest::WalkOrder(tree, "", {"p", "q", "r", "s"});
  for (const std::string& name : order) tree.Write(name, kSave);
  const std::vector<std::string> administrators = {order[2], order[3]};
  hv::TScopedSysCall owner(&hv::TSysCalls::Owner, [&, real = hv::SysCalls().Owner](HANDLE file, PSID* sid,
                                                                                   PSECURITY_DESCRIPTOR* descriptor) {
    const std::string name = NameOf(file);
    if (std::find(administrators.begin(), administrators.end(), name) == administrators.end())
      return real(file, sid, descriptor);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BA", SDDL_REVISION_1, descriptor, nullptr))
      return ::GetLastError();
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(*descriptor, sid, &defaulted);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  const auto run = RecordRun(tree.RunPath());
  EXPECT_EQ(run.DuplicatesReplaced, 2);
  EXPECT_EQ(tree.Identity(order[0]), tree.Identity(order[1]));
  EXPECT_EQ(tree.Identity(order[2]), tree.Identity(order[3]));
  EXPECT_NE(tree.Identity(order[0]), tree.Identity(order[2]));
  EXPECT_EQ(run.Left, (std::vector<std::pair<std::string, hv::TLeftReason>>{
                          {tree.RunPath() + order[2], hv::TLeftReason::OwnerDiffers}}));
}

// The listing's entries of the given names show the compression attribute.
void MarkCompressed(void* buffer, const std::vector<std::string>& names) {
  auto* entry = static_cast<char*>(buffer);
  for (;;) {
    auto* info = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(entry);
    const std::string name =
        hv::Narrow(std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t)));
    if (std::find(names.begin(), names.end(), name) != names.end()) info->FileAttributes |= FILE_ATTRIBUTE_COMPRESSED;
    if (info->NextEntryOffset == 0) return;
    entry += info->NextEntryOffset;
  }
}

TEST(WinOptimizer, CompressionIsAskedForEachFirstContentOnlyAndNotAgain) {
  TTempTree tree;
  const auto order = hvtest::WalkOrder(tree, "", {"a", "b", "c", "d", "e"});
  // In walk order: a first content, its copy, a content shown compressed, its copy, and a
  // last unique content.
  tree.Write(order[0], kSave);
  tree.Write(order[1], kSave);
  tree.Write(order[2], kSave + "2");
  tree.Write(order[3], kSave + "2");
  tree.Write(order[4], kSave + "3");
  std::vector<std::string> compressed;
  hv::TScopedSysCall list(&hv::TSysCalls::FileInfoEx, [&, real = hv::SysCalls().FileInfoEx](
                                                          HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, void* buffer,
                                                          DWORD size) {
    const BOOL ok = real(file, infoClass, buffer, size);
    if (ok && (infoClass == FileIdBothDirectoryInfo || infoClass == FileIdBothDirectoryRestartInfo))
      MarkCompressed(buffer, {order[2]});
    return ok;
  });
  hv::TScopedSysCall control(&hv::TSysCalls::IoControl,
                             [&, real = hv::SysCalls().IoControl](HANDLE file, DWORD code, void* in, DWORD inSize,
                                                                  void* out, DWORD outSize, DWORD* returned) {
                               if (code != FSCTL_SET_COMPRESSION) return real(file, code, in, inSize, out, outSize, returned);
                               USHORT format = 0;
                               std::memcpy(&format, in, sizeof format);
                               EXPECT_EQ(format, COMPRESSION_FORMAT_DEFAULT);
                               compressed.push_back(NameOf(file));
                               return TRUE;
                             });
  const auto run = RecordRun(tree.RunPath(), true);
  EXPECT_EQ(run.DuplicatesReplaced, 2);
  EXPECT_EQ(compressed, (std::vector<std::string>{order[0], order[4]}));
}

// The file being compressed is opened with just what the control code needs and shares
// reading, writing and deleting: a game that opens it to save meanwhile (writing, sharing
// reading and writing, as the C library's fopen does) saves, and its bytes stay.
TEST(WinOptimizer, AGameCanSaveToTheFileWhileItIsCompressed) {
  TTempTree tree;
  tree.Write("slot.sav", kSave);
  DWORD access = 0, share = 0;
  bool saved = false;
  hv::TScopedSysCall create(&hv::TSysCalls::Create, [&, real = hv::SysCalls().Create](const wchar_t* path, DWORD asked,
                                                                                      DWORD shared, DWORD disposition,
                                                                                      DWORD flags) {
    const HANDLE file = real(path, asked, shared, disposition, flags);
    if (asked & FILE_WRITE_DATA) {
      access = asked;
      share = shared;
    }
    return file;
  });
  hv::TScopedSysCall control(&hv::TSysCalls::IoControl,
                             [&, real = hv::SysCalls().IoControl](HANDLE file, DWORD code, void* in, DWORD inSize,
                                                                  void* out, DWORD outSize, DWORD* returned) {
                               if (code != FSCTL_SET_COMPRESSION) return real(file, code, in, inSize, out, outSize, returned);
                               const HANDLE game = ::CreateFileW(hv::SystemPath(tree.Path("slot.sav")).c_str(),
                                                                 GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                               if (game != INVALID_HANDLE_VALUE) {
                                 DWORD written = 0;
                                 saved = ::WriteFile(game, "SAVE", 4, &written, nullptr) && written == 4;
                                 ::CloseHandle(game);
                               }
                               return TRUE;
                             });
  const auto run = RecordRun(tree.RunPath(), true);
  EXPECT_EQ(access, static_cast<DWORD>(FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES));
  EXPECT_EQ(share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  EXPECT_TRUE(saved);
  EXPECT_EQ(tree.Read("slot.sav"), "SAVE" + kSave.substr(4));
  EXPECT_TRUE(run.Left.empty());
}

// Hidden and system files are files like any other: their copies are replaced, and a
// hidden or system first file takes the links of its copies.
TEST(WinOptimizer, HiddenAndSystemFilesAreProcessedLikeAnyOther) {
  for (const int marked : {0, 1}) {
    SCOPED_TRACE(marked == 0 ? "the first file hidden and system" : "the copies hidden and system");
    TTempTree tree;
    const auto order = hvtest::WalkOrder(tree, "", {"p", "q", "r"});
    for (const std::string& name : order) tree.Write(name, kSave);
    const std::vector<std::string> names =
        marked == 0 ? std::vector<std::string>{order[0]} : std::vector<std::string>{order[1], order[2]};
    for (const std::string& name : names) {
      const std::wstring path = hv::SystemPath(tree.Path(name));
      ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
      ASSERT_NE(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << "the system keeps the attribute";
    }
    const auto run = RecordRun(tree.RunPath());
    EXPECT_EQ(run.TotalFileCount, 3);
    EXPECT_EQ(run.DuplicatesReplaced, 2);
    EXPECT_TRUE(run.Left.empty());
    EXPECT_EQ(tree.Listing(), (std::vector<std::string>{order[0] + " 3 4000 G1", order[1] + " 3 4000 G1",
                                                        order[2] + " 3 4000 G1"}));
  }
}

// Names that the plain form of a path rewrites: a final dot or space (which it drops, so
// that "save." would open "save") and the names of devices ("aux.sav", "con", "nul.txt").
// Each is the file of its own name: equal ones are linked, and no other file is touched.
TEST(WinOptimizer, NamesThatThePlainPathFormRewritesAreTheirOwnFiles) {
  TTempTree tree;
  const std::string a(4000, 'a'), b(4000, 'b'), c(4000, 'c');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"save", a}, {"save.", b}, {"save ", b}, {"aux.sav", a}, {"con", c}, {"nul.txt", c}};
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  hvtest::WalkOrder(tree, "", names);
  for (const auto& [name, bytes] : files) tree.Write(name, bytes);
  const auto before = tree.Contents();
  ASSERT_EQ(before, (std::vector<std::pair<std::string, std::string>>{
                        {"aux.sav", a}, {"con", c}, {"nul.txt", c}, {"save", a}, {"save ", b}, {"save.", b}}));
  const auto run = RecordRun(tree.RunPath());
  EXPECT_TRUE(run.Left.empty());
  EXPECT_EQ(run.TotalFileCount, 6);
  EXPECT_EQ(run.DuplicatesReplaced, 3);
  EXPECT_EQ(tree.Contents(), before);
  EXPECT_EQ(tree.Identity("save"), tree.Identity("aux.sav"));
  EXPECT_EQ(tree.Identity("save."), tree.Identity("save "));
  EXPECT_EQ(tree.Identity("con"), tree.Identity("nul.txt"));
  EXPECT_NE(tree.Identity("save"), tree.Identity("save."));
  EXPECT_NE(tree.Identity("save"), tree.Identity("con"));
}

}  // namespace
