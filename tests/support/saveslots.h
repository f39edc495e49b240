#pragma once
#include <string>
#include <vector>

#include "tests/support/temptree.h"

namespace hvtest {

// A small folder of save slots, written the same on every system: three slots sharing a
// world file (one slot keeps a backup of it) and a settings file, each with a player file
// of its own, two empty files, and a "Current" folder that a run leaves out.
void WriteSaveSlots(TTempTree& tree);

// The report's last three lines (the counts) of a run over that tree, on every system.
std::vector<std::string> SaveSlotsCountLines();

// The tree's length in bytes before and after a run: each file's length, a file of
// several names once; after the run, each content once. Outside "Current".
int64_t SaveSlotsBytesBefore();
int64_t SaveSlotsBytesAfter();

}  // namespace hvtest
