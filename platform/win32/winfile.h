#pragma once
#include "platform/win32/windowsapi.h"

#include <string>

#include "platform/fileio.h"
#include "platform/handles.h"

namespace hv {

// The Win32 platform units' shared steps: entries of an open folder reached by path,
// opened without following a reparse point, and what their handles say.

// The system path of dir/name (name alone for kNoDir).
std::wstring EntryPath(TDir dir, const std::string& name);

// Opens dir/name as it stands (a reparse point itself, never its target); every sharing
// mode but those in denyShare is granted to others. Folders open too.
TFileHandle OpenEntry(TDir dir, const std::string& name, DWORD access, DWORD denyShare = 0);

bool InfoOf(TFile file, BY_HANDLE_FILE_INFORMATION& info);

// A regular file: neither a folder, nor a reparse point, nor a device.
bool IsRegular(DWORD attributes);

// A file whose bytes are not all on the device: a cloud placeholder (the recall
// attributes, which older headers leave out) or an offline file. Opening or reading it
// would fetch its bytes.
constexpr DWORD kAttributeRecallOnOpen = 0x00040000;
constexpr DWORD kAttributeRecallOnDataAccess = 0x00400000;
bool IsOnlineOnly(DWORD attributes);

// What a failing call's error code means for a replacement or a read.
TReplaceResult ResultOfError(DWORD error);
// Keeps error as the reason of the last failing call of this thread (LastFailureKind).
void NoteFailure(DWORD error);

// The stamp of the open file with information info, its change time read through it.
TFileStamp StampFrom(TFile file, const BY_HANDLE_FILE_INFORMATION& info);
TFileIndex IndexFrom(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace hv
