#!/usr/bin/env bash
# The window's whole run against the driver's on the same tree: bench tree (a) (40,000
# files, 2.6 GB; --quick: 4,000 files, 200 MB) generated once into a subvolume of a
# loop-mounted btrfs volume; each round restores a fresh snapshot, reads it once, and
# times `hvsave --yes` and `windowflow` (the program's window on the offscreen platform,
# the warning answered at once; see bench/windowflow.cpp) in an order that alternates
# from round to round. windowflow --progress-steps 100 (progress told in 100 steps, as
# hvsave tells it) shows the share of the per-file notification; --baseline BIN times
# another build's windowflow as well (window-baseline), alternated with the others. Prints
# each run and the medians with each one's ratio to hvsave.
#   sudo bash bench/window-flow.sh [--quick] [--rounds N] [--baseline BIN]
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0 rounds=5 baseline=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --rounds) rounds=$2; shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    *) echo "window-flow.sh: [--quick] [--rounds N] [--baseline BIN]" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "window-flow.sh: needs root (loop devices and mount)" >&2; exit 1; }
if [ $quick -eq 1 ]; then gen_args=(--files 4000 --bytes 200M); image_size=4G; else gen_args=(--files 40000 --bytes 2.6G); image_size=16G; fi

# HV_BUILD_DIR: an existing build (its build type and tests kept) to take the programs from.
build=${HV_BUILD_DIR:-build-bench-window}
fresh=()
[ -f "$build/CMakeCache.txt" ] || fresh=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_BUILD_TESTS=OFF)
cmake -S . -B "$build" ${fresh[@]+"${fresh[@]}"} -DHV_BUILD_UI=ON -DHV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"${HV_JOBS:-3}" --target savetreegen hvsave windowflow >/dev/null
hvsave=$PWD/$build/cli/hvsave windowflow=$PWD/$build/bench/windowflow
[ -x "$hvsave" ] || hvsave=$(find "$PWD/$build" -name hvsave -type f -perm -u+x | head -1)

work=$(mktemp -d /tmp/hvwindowflow-XXXXXX)
image=$work/volume.img mnt=$work/mnt loopdev=""
cleanup() {
  set +e
  mountpoint -q "$mnt" && { umount "$mnt" 2>/dev/null || umount -l "$mnt"; }
  [ -n "$loopdev" ] && losetup -d "$loopdev"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$mnt"
truncate -s "$image_size" "$image"
mkfs.btrfs -q "$image" >/dev/null
loopdev=$(losetup --find --show "$image")
mount "$loopdev" "$mnt"
btrfs subvolume create "$mnt/pristine" >/dev/null
"$build/bench/savetreegen" --seed 1 "${gen_args[@]}" "$mnt/pristine/tree" >&2
sync

restore() {
  btrfs subvolume snapshot "$mnt/pristine" "$mnt/run" >/dev/null
  find "$mnt/run/tree" -type f -print0 | xargs -0 -r cat >/dev/null
  sync
}
remove() {
  btrfs subvolume delete --commit-after "$mnt/run" >/dev/null
  btrfs subvolume sync "$mnt" >/dev/null
}

# One timed run: wall seconds and CPU seconds (user + system, all threads) on a line.
timed() {  # name command...
  local name=$1; shift
  restore
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
  end=$(date +%s.%N)
  remove
  read -r user sys rss <"$work/time"
  printf '%s\t%.3f\t%.3f\t%s\n' "$name" "$(echo "$end - $start" | bc)" "$(echo "$user + $sys" | bc)" "$rss" >>"$work/runs"
  printf '%-16s wall %6.3f s  cpu %6.3f s  peak %s KiB\n' "$name" "$(echo "$end - $start" | bc)" "$(echo "$user + $sys" | bc)" "$rss"
  if [ "$name" != hvsave ]; then sed 's/^/    /' "$work/out" | grep -v -e '^    Original' -e '^    Final' -e '^    Total' -e '^    Duplicate' -e '^    Unique' -e '^    Saved' || true; fi
}

order=(hvsave window window-steps100)
[ -z "$baseline" ] || order+=(window-baseline)
tools=("${order[@]}")
for round in $(seq "$rounds"); do
  echo "round $round"
  for tool in "${order[@]}"; do
    case $tool in
      hvsave) timed hvsave "$hvsave" --yes "$mnt/run/tree" ;;
      window) timed window env QT_QPA_PLATFORM=offscreen "$windowflow" "$mnt/run/tree" ;;
      window-steps100) timed window-steps100 env QT_QPA_PLATFORM=offscreen "$windowflow" --progress-steps 100 "$mnt/run/tree" ;;
      window-baseline) timed window-baseline env QT_QPA_PLATFORM=offscreen "$baseline" "$mnt/run/tree" ;;
    esac
  done
  order=("${order[@]:1}" "${order[0]}")
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
echo "medians over $rounds rounds ($(awk -F'\t' '$1 == "hvsave"' "$work/runs" | wc -l) runs each):"
base=$(awk -F'\t' '$1 == "hvsave" { print $2 }' "$work/runs" | median)
for tool in "${tools[@]}"; do
  wall=$(awk -F'\t' -v t="$tool" '$1 == t { print $2 }' "$work/runs" | median)
  cpu=$(awk -F'\t' -v t="$tool" '$1 == t { print $3 }' "$work/runs" | median)
  printf '%-16s wall %6.3f s  cpu %6.3f s  wall / hvsave %.3f\n' "$tool" "$wall" "$cpu" "$(echo "$wall / $base" | bc -l)"
done
