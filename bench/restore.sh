#!/usr/bin/env bash
# Times hvsave --restore on the save tree after a run, against cp -a of the same tree to
# another folder of the same volume, the standard tool doing the same work: with
# compression kept (--keep-compression, cp --reflink=auto) and with compression switched
# off (cp --reflink=never), after a run with --compress; and after a run without it
# (cp --reflink=auto). Each timing includes a sync, so that data written but not yet on
# the disk is counted alike. Root only (a loop-mounted btrfs volume). Not run by the tests.
#   bash bench/restore.sh [--quick] [--rounds N] [--hvsave BIN] [--baseline BIN]
#     --quick     a 4,000-file 200 MB save tree (default: 40,000 files, 2.6 GB)
#     --rounds    rounds of each scenario, 3 by default; the table gives the medians
#     --hvsave    time this hvsave binary instead of the one built from this checkout
#     --baseline  also time this other hvsave binary (an earlier build), alternated with
#                 the others in each round
# bench/run.sh --scenarios restore sources this file for restore_table and runs it on
# its own volume and tree (a).

# Prints the Markdown table of the three scenarios: per tool the median seconds and the
# median of the per-round ratios to cp, and compsize's total after hvsave's last restore.
# The pristine subvolume holds the tree under tree/; each run is a snapshot of it at
# MNT/run, deleted after it. The tools' order rotates from round to round.
restore_table() {  # mnt pristine rounds hvsave [baseline]
  local mnt=$1 pristine=$2 rounds=$3 hvsave=$4 baseline=${5:-} times
  times=$(mktemp -d /tmp/hvrestore-XXXXXX)
  local tools=(hvsave cp); [ -z "$baseline" ] || tools+=(baseline)
  # scenario: name, the run's options, hvsave's restore options, cp's --reflink
  local scenarios=("compression kept|--compress|--keep-compression|auto"
                   "compression switched off|--compress||never"
                   "after a run without compression|||auto")
  echo "| scenario | tool | median s | median of per-round ratios to cp | compsize after hvsave (disk / uncompressed) |"
  echo "|---|---|---|---|---|"
  local scenario name run restore reflink round i tool
  for scenario in "${scenarios[@]}"; do
    IFS='|' read -r name run restore reflink <<<"$scenario"
    : >"$times/rounds"
    for ((round = 1; round <= rounds; round++)); do
      for ((i = 0; i < ${#tools[@]}; i++)); do
        tool=${tools[(i + round - 1) % ${#tools[@]}]}
        btrfs subvolume snapshot "$pristine" "$mnt/run" >/dev/null
        # shellcheck disable=SC2086
        "$hvsave" --yes $run "$mnt/run/tree" >/dev/null
        find "$mnt/run/tree" -type f -print0 | xargs -0 -r cat >/dev/null
        sync
        case $tool in
          # shellcheck disable=SC2086
          hvsave) echo "$round hvsave $(restore_seconds "$hvsave" --restore $restore --yes "$mnt/run/tree")" ;;
          # shellcheck disable=SC2086
          baseline) echo "$round baseline $(restore_seconds "$baseline" --restore $restore --yes "$mnt/run/tree")" ;;
          cp) echo "$round cp $(restore_seconds cp -a --reflink="$reflink" "$mnt/run/tree" "$mnt/run/copy")" ;;
        esac >>"$times/rounds"
        if [ "$tool" = hvsave ] && command -v compsize >/dev/null; then
          compsize "$mnt/run/tree" 2>/dev/null | awk '$1 == "TOTAL" { print $3 " / " $4 }' >"$times/compsize"
        fi
        btrfs subvolume delete --commit-after "$mnt/run" >/dev/null
        btrfs subvolume sync "$mnt" >/dev/null
      done
    done
    for tool in "${tools[@]}"; do
      local label=$tool
      case $tool in
        hvsave) label="hvsave --restore${restore:+ $restore}" ;;
        baseline) label="baseline --restore${restore:+ $restore}" ;;
        cp) label="cp -a --reflink=$reflink" ;;
      esac
      local med ratio after="-"
      med=$(awk -v t="$tool" '$2 == t { print $3 }' "$times/rounds" | restore_median)
      ratio=$(awk -v t="$tool" '$2 == "cp" { cp[$1] = $3 } $2 == t { s[$1] = $3 }
        END { for (r in s) if (cp[r] > 0) printf "%.3f\n", s[r] / cp[r] }' "$times/rounds" | restore_median)
      [ "$tool" != hvsave ] || [ ! -s "$times/compsize" ] || after=$(cat "$times/compsize")
      printf '| %s | %s | %.2f | %s | %s |\n' "$name" "$label" "$med" "$ratio" "$after"
    done
  done
  rm -rf "$times"
}

# Wall-clock seconds of a command and the sync after it.
restore_seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  sync
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

restore_median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
    else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Sourced by run.sh: the functions only.
if [ "${BASH_SOURCE[0]}" != "$0" ]; then return 0; fi

set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
quick=0 rounds=3 hvsave="" baseline=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --rounds) rounds=$2; shift ;;
    --hvsave) hvsave=$(realpath "$2"); shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    *) echo "restore.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "restore.sh: loop-mounting a btrfs volume needs root" >&2; exit 1; }
if [ $quick -eq 1 ]; then args=(--files 4000 --bytes 200M); size=3G; else args=(--files 40000 --bytes 2.6G); size=16G; fi
build=${HV_BUILD_DIR:-$repo/build-bench}
cmake -S "$repo" -B "$build" -DHV_BUILD_UI=OFF -DHV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${HV_JOBS:-2}" --target savetreegen >/dev/null
if [ -z "$hvsave" ]; then
  cmake --build "$build" -j"${HV_JOBS:-2}" --target hvsave >/dev/null
  hvsave=$build/cli/hvsave
fi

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
"$build/bench/savetreegen" --seed 1 "${args[@]}" "$mnt/pristine/tree" >&2
sync
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
restore_table "$mnt" "$mnt/pristine" "$rounds" "$hvsave" "$baseline"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
