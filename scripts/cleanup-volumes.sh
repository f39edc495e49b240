#!/usr/bin/env bash
# Unmounts test volumes that a killed test run left behind (their loop devices detach
# with the unmount) and removes their image files.
for dir in /tmp/hvsave-btrfs-*; do
  [ -d "$dir" ] || continue
  if mountpoint -q "$dir/mnt" 2>/dev/null; then umount "$dir/mnt" 2>/dev/null || umount -l "$dir/mnt" 2>/dev/null; fi
  rm -f "$dir/volume.img"
  rmdir "$dir/mnt" "$dir" 2>/dev/null
done
exit 0
