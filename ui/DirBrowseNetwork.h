#pragma once
// The computers and printers the folder dialog can offer, read from what the system keeps
// in plain text: the mount table for computers, printcap or lpstat for print queues.
#include <string>
#include <vector>

namespace hv {

// One mounted network file system: the computer it comes from, the share or remote path
// as the mount source names it, and the local folder it is mounted on (bytes).
struct TNetworkShare {
  std::string Host;
  std::string Share;
  std::string MountPoint;
  bool operator==(const TNetworkShare&) const = default;
};

// NFS, SMB/CIFS and SSHFS lines of a mount table in /proc/self/mounts form.
std::vector<TNetworkShare> ParseNetworkMounts(const std::string& mountTable);
std::vector<TNetworkShare> ReadNetworkMounts();

// Queue names of a printcap file (first name of each entry).
std::vector<std::string> ParsePrintcap(const std::string& text);
// The print queues: /etc/printcap when present, else "lpstat -e" when installed, else none.
std::vector<std::string> ReadPrinters();

// This computer's name.
std::string LocalHostName();

}  // namespace hv
