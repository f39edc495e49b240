#pragma once
#include <string>

namespace hv {

// The texts the program shows a person, shared by the command-line driver and the windows.

extern const char* const kDriveMessage;
// The warning asked before a run changes anything: three lines joined by "\n".
extern const char* const kWarningText;
// A chosen folder whose files the user may not change.
extern const char* const kNoPermissionMessage;
// Added to the warning (and said by the driver) when compression is asked for but the
// compressed sizes on disk cannot be read.
extern const char* const kCompressedSizeNote;
// Said once after a refusal of access where the system may guard folders on its own (the
// folder check, or any name of a run left alone as "access denied").
extern const char* const kGuardedFolderNote;
// Added to the warning when the chosen folder lies in a folder a cloud sync client keeps.
extern const char* const kCloudFolderNote;

// Said on standard error by a dry run with --compress.
constexpr const char* kDryRunCompressionNote =
    "hvsave: a dry run does not estimate what compression would save; the final size is without it";

// The folder path a run is given: the chosen folder with one separator appended. Trailing
// separators typed by the user are dropped first ("/" itself gives "//", which names the
// same folder).
std::string RunPath(const std::string& folder);

// The application's title, which both windows and their error boxes show: the program
// file's name without its folder, cut before its first ".", every character after the
// first in lower case ("HVSaveGameOpt.exe" gives "Hvsavegameopt"). UTF-8 in and out.
std::string ApplicationTitle(const std::string& programFilePath);

// The message as the error box shows it: a full stop is appended when its last character
// sorts after "." in the character code (so after every character beyond ASCII too).
std::string ExceptionMessageText(const std::string& message);

}  // namespace hv
