/*
 * Writes a fixed tree of save slots and works out the figures expected of a run over it. The
 * lengths come from the same constants in both parts, but the counts are written out, so a change
 * to the tree has to be carried over to them.
 */
#include "tests/support/saveslots.h"

#include <cstdint>

#include "tests/support/testbytes.h"

namespace hvtest {

namespace {

constexpr size_t kWorld = 600000, kSettings = 500, kPlayer = 100000;
constexpr int kSlots = 3;

}  // namespace

void WriteSaveSlots(TTempTree& tree) {
  const std::string world = Bytes(kWorld, 1), settings = Bytes(kSettings, 2);
  for (int slot = 1; slot <= kSlots; ++slot) {
    const std::string folder = "Slot" + std::to_string(slot) + "/";
    tree.Write(folder + "world.sav", world);
    tree.Write(folder + "settings.ini", settings);
    // The lengths differ, 100001 to 100003 bytes, so no player file can be a copy of another.
    tree.Write(folder + "player.sav", Bytes(kPlayer + slot, 10 + slot));
  }
  tree.Write("Slot2/backup/world.sav", world);
  tree.Write("Slot1/autosave.lock", "");
  tree.Write("Slot3/autosave.lock", "");
  tree.Write("Current/world.sav", world);
}

std::vector<std::string> SaveSlotsCountLines() {
  // 3 slots of 3 files, the backup and 2 empty files; copies: 3 of the world file, 2 of
  // the settings, 1 empty file.
  return {"Total Files Processed: 12", "Duplicate Files Replaced: 6", "Unique Files: 6"};
}

int64_t SaveSlotsBytesBefore() {
  int64_t players = 0;
  for (int slot = 1; slot <= kSlots; ++slot) players += static_cast<int64_t>(kPlayer) + slot;
  // Four world files, three settings files and the players: 2400000 + 1500 + 300006 = 2701506
  // bytes; the empty files add nothing.
  return static_cast<int64_t>((kSlots + 1) * kWorld + kSlots * kSettings) + players;
}

int64_t SaveSlotsBytesAfter() {
  int64_t players = 0;
  for (int slot = 1; slot <= kSlots; ++slot) players += static_cast<int64_t>(kPlayer) + slot;
  // One world file and one settings file remain beside the players: 600500 + 300006 = 900506
  // bytes.
  return static_cast<int64_t>(kWorld + kSettings) + players;
}

}  // namespace hvtest
