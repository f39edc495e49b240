#pragma once
#include <string>

#include "engine/filecontent.h"
#include "platform/fileio.h"

namespace hv {

// Replaces the name copyDir/copyName by a further link to the file firstDir/firstName,
// without a moment in which the copy's name is missing and without losing a write that
// came after the two were compared: first and copy are the stamps taken when they were
// read. The first file is linked to a temporary name beside the copy, which then takes
// the copy's name: on Linux the two names are exchanged and the copy, now under the
// temporary name, is removed only when it is still as it was compared; on Windows the
// copy is held open against writers from its check until the rename over it (see
// platform/win32/replacebylink.cpp for systems without the rename over an open file).
// Whatever else another process did meanwhile (a new file renamed over either name, a
// write, a removal), no name is removed unless it is seen to hold the first file or the
// file another name still holds. Never across volumes; no link is followed. A copy or
// first whose stamp moved (a write, a new owner or mode) keeps its name. On Replaced,
// first is the first file's stamp now: the run's link and rename moved its change time.
// seen: what SameSecurity read of the two at these stamps, when it was asked.
TReplaceResult ReplaceByLink(TDir firstDir, const std::string& firstName, TFileStamp& first, TDir copyDir,
                             const std::string& copyName, const TFileStamp& copy, const TSecuritySeen& seen = {});

// Temporary names: ".hvsave-" RUN "-" N "-" TAG ".tmp", where RUN is 16 hexadecimal
// digits, random per process (so a reused process id cannot meet an old name), N a
// decimal counter and TAG 16 hexadecimal digits, a hash of the name the temporary name
// was made for, by which a leftover of a killed run finds that name. Only a name of
// exactly this form is taken for one (".hvsave-mybackup.tmp" is the user's, as are the
// untagged names of older runs).
bool IsTemporaryName(const std::string& name);
// True when temporary is a temporary name made for name.
bool TemporaryNameMadeFor(const std::string& temporary, const std::string& name);
std::string MakeTemporaryName(const std::string& madeFor);

}  // namespace hv
