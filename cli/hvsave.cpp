// hvsave: the optimizer from a terminal, with the window's checks, question and report.
// Every check that can refuse a folder comes before the question, and the question before
// any change: what the user may do with the folder first, then its drive.
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/cliargs.h"
#include "cli/escapedpath.h"
#include "engine/programtexts.h"
#include "engine/reportformat.h"
#include "engine/savegameutils.h"
#include "platform/compressedsize.h"
#include "platform/folderaccess.h"
#include "platform/stdstreams.h"
#include "platform/stopsignals.h"

namespace {

// Writes text to standard output and makes sure it arrived: true, or false with errno set.
bool WriteOutput(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return false;
  if (std::fflush(stdout) != 0) return false;
  // A descriptor shared with another process, or a file on a network volume, may report
  // the failure only when it is closed.
  const int closed = std::fclose(stdout);
  return closed == 0;
}

void SayOutputLost(const char* what, int error) {
  std::fprintf(stderr, "hvsave: %s could not be written to standard output: %s\n", what,
               error != 0 ? std::strerror(error) : "write error");
}

// The folder checks; kExitDone when the run may go on.
int CheckFolder(const std::string& folder) {
  const hv::TFolderCheck check = hv::CheckFolderAccess(folder);
  const std::string shown = hv::EscapedPath(folder);
  switch (check.Access) {
    case hv::TFolderAccess::Ok:
      return hv::kExitDone;
    case hv::TFolderAccess::Missing:
      std::fprintf(stderr, "hvsave: cannot reach '%s': %s\n", shown.c_str(), std::strerror(check.Error));
      return hv::kExitFolder;
    case hv::TFolderAccess::NotFolder:
      std::fprintf(stderr, "hvsave: '%s' is not a folder\n", shown.c_str());
      return hv::kExitFolder;
    case hv::TFolderAccess::Unreadable:
      std::fprintf(stderr, "hvsave: cannot read the folder '%s': %s\n", shown.c_str(), std::strerror(check.Error));
      return hv::kExitFolder;
    case hv::TFolderAccess::NotWritable:
      // A read-only volume is an unsuitable drive, which the drive check says.
      if (check.Error == EROFS) return hv::kExitDone;
      std::fprintf(stderr, "%s\n", hv::kNoPermissionMessage);
      return hv::kExitNoPermission;
  }
  return hv::kExitDone;
}

bool Confirmed() {
  std::cerr << hv::kWarningText << " [y/N] " << std::flush;
  std::string answer;
  const bool answered = static_cast<bool>(std::getline(std::cin, answer));
  // A terminal echoes the Enter that ends the answer; a piped answer is not echoed, so the
  // prompt's line is ended here, before anything else is written after it.
  if (!hv::IsTerminal(0) || !answered) std::cerr << "\n" << std::flush;
  if (!answered) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

}  // namespace

int main(int argc, char** argv) {
  const hv::TStdStreams streams = hv::SecureStandardStreams();
  std::setlocale(LC_ALL, "");
  const hv::TCliArgs args = hv::ParseCliArgs(argc, argv);
  if (args.Help || args.Version) {
    const std::string text = args.Help ? std::string(hv::kUsage) : hv::VersionText();
    if (streams.OutputClosed || !WriteOutput(text)) {
      SayOutputLost(args.Help ? "the help" : "the version", streams.OutputClosed ? EBADF : errno);
      return hv::kExitReport;
    }
    return hv::kExitDone;
  }
  if (!args.Error.empty()) {
    std::cerr << "hvsave: " << args.Error << "\n" << hv::kUsage;
    return hv::kExitUsage;
  }
  if (streams.OutputClosed) {
    // Nothing is changed when the report could only be lost.
    SayOutputLost("the report", EBADF);
    return hv::kExitReport;
  }
  if (const int status = CheckFolder(args.Folder); status != hv::kExitDone) return status;
  const std::string path = hv::RunPath(args.Folder);
  hv::THVSaveGameOpt sopt(nullptr);
  if (!sopt.CheckDrive(path)) {
    std::cerr << hv::kDriveMessage << "\n";
    return hv::kExitDrive;
  }
  if (args.Compress && args.DryRun)
    std::cerr << hv::kDryRunCompressionNote << "\n";
  else if (args.Compress && !hv::CompressedSizesReadable(path))
    std::cerr << hv::kCompressedSizeNote << "\n";
  // A dry run changes nothing, so there is nothing to confirm.
  if (!args.Yes && !args.DryRun && !Confirmed()) return hv::kExitNotConfirmed;

  const bool showProgress = hv::IsTerminal(2);
  bool completed = false;
  int lastPercent = -1;
  sopt.OnProgress = [&](hv::TComponent*, int32_t processed, int32_t total) {
    if (!showProgress || total <= 0) return;
    const int percent = static_cast<int>(100LL * processed / total);
    if (percent == lastPercent && processed != total) return;
    lastPercent = percent;
    std::fprintf(stderr, "\r%d of %d files (%d%%)", processed, total, percent);
  };
  if (args.Verbose) {
    sopt.OnFileLeft = [&](hv::TComponent*, const std::string& leftPath, hv::TLeftReason reason) {
      // The progress line is cleared first and drawn again at the next file.
      if (showProgress && lastPercent >= 0) std::fputs("\r\033[K", stderr);
      lastPercent = -1;
      std::fputs(hv::LeftLine(leftPath, reason).c_str(), stderr);
    };
    sopt.OnWouldLink = [&](hv::TComponent*, const std::string& copy, const std::string& first) {
      if (showProgress && lastPercent >= 0) std::fputs("\r\033[K", stderr);
      lastPercent = -1;
      std::fputs(hv::WouldLinkLine(copy, first).c_str(), stderr);
    };
  }
  sopt.DryRun = args.DryRun;
  sopt.OnCompleted = [&](hv::TComponent*) { completed = true; };
  // From here on an interrupt stops the run between two files, as closing the window does,
  // so that it leaves no half-made replacement behind. (Before, it ends the question.)
  const hv::TStopSignals stop;
  sopt.Optimize(path, args.Compress);
  while (!completed && !stop.Requested()) hv::WaitAndProcessMessages(std::chrono::milliseconds(100));
  if (showProgress && lastPercent >= 0) std::fputs("\n", stderr);
  if (!completed) {
    std::fputs("hvsave: interrupted; the run stops between two files and gives no report\n", stderr);
    return 128 + stop.Signal();  // the component, destroyed on the way out, stops its worker
  }

  const char separator = hv::DecimalSeparatorFrom(std::localeconv()->decimal_point);
  std::string report;
  for (const std::string& line :
       hv::ReportLines(sopt.OriginalSize, sopt.FinalSize, sopt.TotalFileCount, sopt.DuplicatesReplaced, separator))
    report += line + "\n";
  if (!WriteOutput(report)) {
    const int error = errno;
    SayOutputLost("the folder was processed, but its report", error);
    return hv::kExitReport;
  }
  return hv::kExitDone;
}
