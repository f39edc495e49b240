#!/usr/bin/env bash
# Unmounts test volumes that a killed test run left behind (their loop devices detach
# with the unmount) and removes their image files. A volume whose making process still
# runs is left alone.
for dir in /tmp/hvsave-btrfs-*; do
  [ -d "$dir" ] || continue
  pid=$(cat "$dir/owner.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then continue; fi
  if mountpoint -q "$dir/mnt" 2>/dev/null; then umount "$dir/mnt" 2>/dev/null || umount -l "$dir/mnt" 2>/dev/null; fi
  rm -f "$dir/volume.img" "$dir/owner.pid"
  rmdir "$dir/mnt" "$dir" 2>/dev/null
done
exit 0
