// The folder check on Windows asks the folder's access list for what a run needs: listing
// it and adding a name to it. Wine enforces no access lists, so an access list that
// refuses a right answers through the system-call table, as Windows answers the open.
#include <gtest/gtest.h>
#include "platform/win32/windowsapi.h"

#include "platform/folderaccess.h"
#include "platform/syscalls.h"
#include "platform/win32/widepath.h"
#include "tests/platform/win32/wintempdir.h"

namespace {

// The folder's opens that ask for any of the refused rights fail with access denied.
class TRefusedRights {
public:
  explicit TRefusedRights(DWORD refused)
      : FCall(&hv::TSysCalls::Create, [refused, real = hv::SysCalls().Create](const wchar_t* path, DWORD access,
                                                                             DWORD share, DWORD disposition, DWORD flags) {
          if (access & refused) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
          }
          return real(path, access, share, disposition, flags);
        }) {}

private:
  hv::TScopedSysCall<decltype(hv::TSysCalls::Create)> FCall;
};

// "Modify" (icacls M) gives listing, adding files and folders and deleting the files
// themselves, but not FILE_DELETE_CHILD: such a folder can be changed. Without the right
// to add a file, or to list, it cannot.
TEST(FolderAccess, OnlyTheRightsAReplacementNeedsAreAsked) {
  struct TCase {
    const char* Name;
    DWORD Refused;
    hv::TFolderAccess Access;
  };
  for (const TCase& c : {TCase{"Modify: no deleting of children", FILE_DELETE_CHILD, hv::TFolderAccess::Ok},
                         TCase{"no adding of subfolders", FILE_ADD_SUBDIRECTORY, hv::TFolderAccess::Ok},
                         TCase{"no adding of files", FILE_ADD_FILE, hv::TFolderAccess::NotWritable},
                         TCase{"no listing", FILE_LIST_DIRECTORY, hv::TFolderAccess::Unreadable}}) {
    SCOPED_TRACE(c.Name);
    hvtest::TWinTempDir dir;
    const TRefusedRights refused(c.Refused);
    const hv::TFolderCheck check = hv::CheckFolderAccess(dir.Path());
    EXPECT_EQ(check.Access, c.Access);
    EXPECT_EQ(check.Error, c.Access == hv::TFolderAccess::Ok ? 0 : ERROR_ACCESS_DENIED);
  }
}

}  // namespace
