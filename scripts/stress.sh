#!/usr/bin/env bash
# Kill and race trials of hvsave on a btrfs loop volume made for the purpose (root only),
# with strace landing each kill or race on a chosen system call; prints a table of
# trials / names lost / contents changed / newest saves lost / files outside changed /
# leftovers per kind (see scripts/lib/stress.py). Not run by the tests.
# Usage: scripts/stress.sh [N] [stress.py options...]   (N trials of each kind, default 20)
#   for example: scripts/stress.sh 300 --seed 1
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-20}
shift || true
[ "$(id -u)" -eq 0 ] || { echo "stress.sh: loop-mounting a btrfs volume needs root" >&2; exit 1; }
bash scripts/setup.sh bench >&2
dir=${HV_BUILD_DIR:-build-stress}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_BUILD_UI=OFF -DHV_BUILD_TESTS=OFF \
  -DHV_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"${HV_JOBS:-2}" --target hvsave >&2

# Named and marked as the test volumes are, so that scripts/lib/cleanup-volumes.sh removes
# what a killed stress run leaves.
work=$(mktemp -d /tmp/hvsave-btrfs-XXXXXX)
echo $$ >"$work/owner.pid"
mkdir "$work/mnt"
cleanup() {
  umount "$work/mnt" 2>/dev/null || umount -l "$work/mnt" 2>/dev/null || true
  rm -f "$work/volume.img" "$work/owner.pid"
  rmdir "$work/mnt" "$work" 2>/dev/null || true
}
trap cleanup EXIT
truncate -s 1G "$work/volume.img"
mkfs.btrfs -q -f "$work/volume.img" >/dev/null
mount -t btrfs -o loop "$work/volume.img" "$work/mnt"
python3 scripts/lib/stress.py --hvsave "$dir/cli/hvsave" --volume "$work/mnt" -n "$n" "$@"
