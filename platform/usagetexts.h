#pragma once

namespace hv {

// The lines of the command-line driver's help that differ between systems: how PATH is
// written in a --verbose line, which drive a run needs (exit status 1), and how a run is
// stopped (its exit statuses last). Each ends in "\n".
#ifdef _WIN32
inline constexpr const char* kUsageVerbosePath =
    "              line per name: \"left: REASON: PATH\"; in PATH each byte of a control\n"
    "              character or of a sequence that is not UTF-8 is written as \\xHH, so\n"
    "              that every line is one name\n";
inline constexpr const char* kUsageDriveStatus =
    "  1  the folder's drive is not suitable (an NTFS drive with per-file compression,\n"
    "     not read-only, is needed)\n";
inline constexpr const char* kUsageStopStatus =
    "  130  stopped by Ctrl+C or Ctrl+Break between two files; no report\n"
    "  143  stopped by closing the console window between two files; no report\n";
#else
inline constexpr const char* kUsageVerbosePath =
    "              line per name: \"left: REASON: PATH\"; in PATH a backslash is written\n"
    "              as \\\\ and each byte of a control character or of a sequence that is\n"
    "              not UTF-8 as \\xHH, so that every line is one name\n";
inline constexpr const char* kUsageDriveStatus =
    "  1  the folder's drive is not suitable (a writable btrfs volume is needed)\n";
inline constexpr const char* kUsageStopStatus =
    "  128+N  stopped by signal N (SIGINT, SIGTERM or SIGHUP) between two files; no report\n";
#endif

}  // namespace hv
