#!/usr/bin/env bash
# Times hvsave --restore on the save tree after a run, against cp -a of the same tree to
# another folder of the same volume, the standard tool doing the same work: with
# compression kept (--keep-compression, cp --reflink=auto) and with compression switched
# off (cp --reflink=never), after a run with --compress; and after a run without it
# (cp --reflink=auto). Each timing includes a sync, so that data written but not yet on
# the disk is counted alike. Root only (a loop-mounted btrfs volume). Not run by the tests.
#   bash bench/restore.sh [--quick] [--rounds N]
#     --quick    a 4,000-file 200 MB save tree (default: 40,000 files, 2.6 GB)
#     --rounds   rounds of each scenario, 3 by default; the table gives the median
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
quick=0 rounds=3
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --rounds) rounds=$2; shift ;;
    *) echo "restore.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "restore.sh: loop-mounting a btrfs volume needs root" >&2; exit 1; }
if [ $quick -eq 1 ]; then args=(--files 4000 --bytes 200M); size=3G; else args=(--files 40000 --bytes 2.6G); size=16G; fi
build=${HV_BUILD_DIR:-$repo/build-bench}
cmake -S "$repo" -B "$build" -DHV_BUILD_UI=OFF -DHV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${HV_JOBS:-2}" --target savetreegen hvsave >/dev/null
hvsave=$build/cli/hvsave gen=$build/bench/savetreegen

work=$(mktemp -d /tmp/hvbench-XXXXXX)
mnt=$work/mnt
cleanup() {
  set +e
  mountpoint -q "$mnt" && { umount "$mnt" || umount -l "$mnt"; }
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$mnt"
truncate -s "$size" "$work/volume.img"
mkfs.btrfs -q "$work/volume.img" >/dev/null
mount -o loop "$work/volume.img" "$mnt"
btrfs subvolume create "$mnt/pristine" >/dev/null
"$gen" --seed 1 "${args[@]}" "$mnt/pristine/tree" >&2
sync

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; sync; end=$(date +%s.%N); echo "$end - $start" | bc; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# scenario: name, the run's options, hvsave's restore options, cp's --reflink
scenarios=("compression kept|--compress|--keep-compression|auto"
           "compression switched off|--compress||never"
           "after a run without compression|||auto")
printf '%-32s %-28s %10s\n' scenario tool seconds
for scenario in "${scenarios[@]}"; do
  IFS='|' read -r name run restore reflink <<<"$scenario"
  : >"$work/hvsave.times"; : >"$work/cp.times"
  for ((round = 1; round <= rounds; round++)); do
    for tool in hvsave cp; do
      btrfs subvolume snapshot "$mnt/pristine" "$mnt/run" >/dev/null
      # shellcheck disable=SC2086
      "$hvsave" --yes $run "$mnt/run/tree" >/dev/null
      find "$mnt/run/tree" -type f -print0 | xargs -0 -r cat >/dev/null
      sync
      if [ $tool = hvsave ]; then
        # shellcheck disable=SC2086
        seconds "$hvsave" --restore $restore --yes "$mnt/run/tree" >>"$work/hvsave.times"
      else
        seconds cp -a --reflink="$reflink" "$mnt/run/tree" "$mnt/run/copy" >>"$work/cp.times"
      fi
      btrfs subvolume delete --commit-after "$mnt/run" >/dev/null
    done
  done
  printf '%-32s %-28s %10.2f\n' "$name" "hvsave --restore $restore" "$(median <"$work/hvsave.times")"
  printf '%-32s %-28s %10.2f\n' "$name" "cp -a --reflink=$reflink" "$(median <"$work/cp.times")"
done
