#!/usr/bin/env bash
# Times hvsave against jdupes -rL, util-linux hardlink -c and rdfind -makehardlinks on
# generated save trees on a loop-mounted btrfs volume, hot cache, side by side.
#
#   bash bench/run.sh [--quick] [--tree save|small|both] [--rounds N] [--restore snapshot|reflink]
#                     [--scenarios LIST] [--tools LIST] [--scale] [--one-folder] [--profile] [--profile-tree save|small]
#                     [--profile-scenario LIST] [--timeout S] [--out FILE]
#                     [--hvsave BIN] [--baseline BIN] [--image-dir DIR]
#
# For each tree the pristine copy is generated once into a subvolume. Before every timed
# run a fresh copy is restored (a snapshot of that subvolume, or a reflink copy) and read
# once completely, so that the run finds data and metadata in the cache. The tools run
# alternately, in a rotating order, round after round; after each run the tree's content
# listing must equal the pristine one (every name, same bytes). The floor program (the
# least work the job takes) runs in each round too, once with a link and a rename per
# copy ("floor") and once with the link, exchange and unlink that hvsave's replacement
# makes ("floorx"). Medians, ratios, CPU time (user + system) and peak memory go to
# standard output and to --out.
#
#   --scenarios which runs are timed, comma-separated (default first):
#               first        the tool on the freshly restored tree
#               second       the tool again over the tree it has just optimized itself
#               incremental  the tree optimized by the tool without its last 10 slots,
#                            then those slots put back, then the tool timed
#               all          the three
#               restore      hvsave --restore on tree (a) after a run, with compression
#                            kept and switched off, against cp -a of the tree to another
#                            folder of the volume (bench/restore.sh's table); not in all
#               The floor programs run in the first-run scenario only.
#   --tools     which tools run side by side, comma-separated (default
#               hvsave,jdupes,hardlink,rdfind,floor,floorx; also asked: hvsave without
#               --yes answered "y" at once, the plan and then its application; and
#               planapply: the same stages timed apart, with the bytes each read)
#   --rounds 0  no side-by-side runs (for --scale or --profile alone)
#   --quick     small trees (4,000 save files of 200 MB; 20,000 small files), 3 rounds
#   --scale     hvsave's time per file and peak memory on small-file trees of 10k, 100k
#               and 1M files (with --quick: 10k, 30k, 100k), with jdupes' peak memory
#   --one-folder peak memory and time of hvsave --yes and --dry-run on a million small files
#               in one folder (savetreegen --flat) and on the same files spread over
#               folders (with --quick: 100,000 files), with --baseline's beside them
#   --profile   perf record of one hvsave run on the small-files tree, and the count of
#               each system call it makes (perf stat on the syscall tracepoints);
#               --profile-tree save profiles on the save tree instead, and
#               --profile-scenario LIST (first, second, incremental or all; default
#               first) profiles the timed run of each scenario named
#   --hvsave    time this hvsave binary instead of the one built from this checkout
#   --baseline  also time this other hvsave binary, as the tool "baseline" (an earlier
#               build, say), alternated with the others and set against hvsave
#   --image-dir where the volume's sparse image file goes (default /tmp; /dev/shm takes
#               the host disk out of the measurement, at the price of memory)
# Needs root (loop devices, mount). Installs jdupes, rdfind, btrfs-progs and GNU time
# when they are missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${HV_BENCH_BUILD:-$repo/build-bench}

quick=0 tree=both rounds="" restore=snapshot scale=0 onefolder=0 profile=0 timeout_s=900 out="" hvsave="" baseline="" image_dir=/tmp ptree=small
scenarios=first tools_arg=hvsave,jdupes,hardlink,rdfind,floor,floorx pscenario=first
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --tree) tree=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --restore) restore=$2; shift ;;
    --scale) scale=1 ;;
    --one-folder) onefolder=1 ;;
    --profile) profile=1 ;;
    --profile-tree) ptree=$2; shift ;;
    --profile-scenario) pscenario=$2; shift ;;
    --scenarios) scenarios=$2; shift ;;
    --tools) tools_arg=$2; shift ;;
    --timeout) timeout_s=$2; shift ;;
    --out) out=$2; shift ;;
    --hvsave) hvsave=$(realpath "$2"); shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    --image-dir) image_dir=$2; shift ;;
    -h|--help) sed -n '2,47p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
case $tree in save|small|both) ;; *) echo "run.sh: --tree save|small|both" >&2; exit 2 ;; esac
case $ptree in save|small) ;; *) echo "run.sh: --profile-tree save|small" >&2; exit 2 ;; esac
case $restore in snapshot|reflink) ;; *) echo "run.sh: --restore snapshot|reflink" >&2; exit 2 ;; esac
[ "$pscenario" = all ] && pscenario=first,second,incremental
IFS=, read -r -a pscenario_list <<< "$pscenario"
for s in "${pscenario_list[@]}"; do
  case $s in first|second|incremental) ;; *) echo "run.sh: --profile-scenario takes first, second, incremental or all" >&2; exit 2 ;; esac
done
[ "$scenarios" = all ] && scenarios=first,second,incremental
IFS=, read -r -a scenario_list <<< "$scenarios"
# The restore scenario is timed by its own block below, not by the tools' rounds.
restore_scenario=0 rest=()
for s in "${scenario_list[@]}"; do
  if [ "$s" = restore ]; then restore_scenario=1; else rest+=("$s"); fi
done
scenario_list=(${rest[@]+"${rest[@]}"})
for s in ${scenario_list[@]+"${scenario_list[@]}"}; do
  case $s in first|second|incremental) ;; *) echo "run.sh: --scenarios takes first, second, incremental, restore or all" >&2; exit 2 ;; esac
done
IFS=, read -r -a tools <<< "$tools_arg"
for t in "${tools[@]}"; do
  case $t in hvsave|asked|planapply|jdupes|hardlink|rdfind|floor|floorx) ;; *) echo "run.sh: unknown tool $t" >&2; exit 2 ;; esac
done
if [ -n "$baseline" ]; then
  rest=()
  for t in "${tools[@]}"; do [ "$t" = hvsave ] || rest+=("$t"); done
  tools=(hvsave baseline ${rest[@]+"${rest[@]}"})
fi
[ "$(id -u)" -eq 0 ] || { echo "run.sh: needs root (loop devices and mount)" >&2; exit 1; }

if [ $quick -eq 1 ]; then
  save_args=(--files 4000 --bytes 200M); small_args=(--small --files 20000)
  scale_sizes=(10000 30000 100000); image_size=4G; rounds=${rounds:-3}; onefolder_files=100000
else
  save_args=(--files 40000 --bytes 2.6G); small_args=(--small --files 200000)
  scale_sizes=(10000 100000 1000000); image_size=16G; rounds=${rounds:-5}; onefolder_files=1000000
fi
out=${out:-/tmp/hvbench-results-$(date +%Y%m%d-%H%M%S).md}

log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

# --- packages and build -------------------------------------------------------------
need=()
for pair in jdupes:jdupes rdfind:rdfind mkfs.btrfs:btrfs-progs hardlink:util-linux; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
[ -x /usr/bin/time ] || need+=(time)
[ $profile -eq 0 ] || command -v perf >/dev/null || need+=(linux-perf)
if [ ${#need[@]} -gt 0 ]; then
  log "installing ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

log "building in $build"
cmake -S "$repo" -B "$build" -DHV_BUILD_UI=OFF -DHV_BUILD_TESTS=OFF >/dev/null
# The tree tools need only the platform layer; the optimizer and the notification
# benchmarks need the engine, which may be mid-change when another binary is timed.
cmake --build "$build" -j2 --target savetreegen treelist floor >/dev/null
# The engine's stages timed apart (the tool planapply), from the engine of this checkout.
for t in "${tools[@]}"; do
  if [ "$t" = planapply ]; then cmake --build "$build" -j2 --target planapply >/dev/null; fi
done
if [ -z "$hvsave" ]; then
  cmake --build "$build" -j2 --target hvsave >/dev/null
  hvsave=$build/cli/hvsave
  if commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null); then
    git -C "$repo" diff --quiet HEAD -- engine platform cli || commit="$commit with uncommitted changes"
  else
    commit="an exported tree"
  fi
  version="hvsave of $commit"
else
  version="hvsave $hvsave"
fi
[ -z "$baseline" ] || version="$version; baseline $baseline"
notify=1
cmake --build "$build" -j2 --target notifycost >/dev/null 2>&1 || { notify=0; log "notifycost does not build: skipped"; }
[ $notify -eq 0 ] || cmake --build "$build" -j2 --target notifycostqt >/dev/null 2>&1 || true
gen=$build/bench/savetreegen list=$build/bench/treelist floor=$build/bench/floor

# --- the volume -----------------------------------------------------------------------
work=$(mktemp -d /tmp/hvbench-XXXXXX)
image=$(mktemp -p "$image_dir" hvbench-XXXXXX.img)
mnt=$work/mnt loopdev=""
cleanup() {
  set +e
  if mountpoint -q "$mnt"; then
    umount "$mnt" 2>/dev/null || { sleep 1; umount "$mnt" 2>/dev/null; } || umount -l "$mnt"
  fi
  [ -n "$loopdev" ] && losetup -d "$loopdev" 2>/dev/null
  rm -f "$image"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$mnt"
truncate -s "$image_size" "$image"
mkfs.btrfs -q "$image" >/dev/null 2>"$work/mkfs.err" || { cat "$work/mkfs.err" >&2; exit 1; }
loopdev=$(losetup --find --show "$image")
mount "$loopdev" "$mnt"
log "btrfs volume of $image_size ($image) on $loopdev at $mnt"

# Writes the pristine tree of a kind into its own subvolume, with its listing.
make_pristine() {  # kind, generator arguments...
  local kind=$1; shift
  btrfs subvolume create "$mnt/pristine-$kind" >/dev/null
  log "generating $kind tree ($*)"
  "$gen" --seed 1 "$@" "$mnt/pristine-$kind/tree" > "$work/$kind.gen"
  sync
  "$list" "$mnt/pristine-$kind/tree" > "$work/$kind.listing" 2> "$work/$kind.counts"
  # The slots the incremental scenario holds back: the last 10 (at most half of them).
  local slots
  slots=$(find "$mnt/pristine-$kind/tree" -mindepth 1 -maxdepth 1 -type d -name 'Slot*' -printf '%f\n' | sort)
  local n; n=$(printf '%s\n' "$slots" | grep -c . || true)
  local held=$(( n / 2 < 10 ? n / 2 : 10 ))
  printf '%s\n' "$slots" | tail -n "$held" > "$work/$kind.held"
  log "$kind: $(cat "$work/$kind.gen")"
}

# A fresh copy of the pristine tree at $mnt/run/tree, read once completely.
restore_run() {  # kind
  if [ "$restore" = snapshot ]; then
    btrfs subvolume snapshot "$mnt/pristine-$1" "$mnt/run" >/dev/null
  else
    btrfs subvolume create "$mnt/run" >/dev/null
    cp -a --reflink=always "$mnt/pristine-$1/tree" "$mnt/run/tree"
  fi
  find "$mnt/run/tree" -type f -print0 | xargs -0 -r cat > /dev/null
  sync
}

remove_run() {
  # Committing at once lets the cleaner start now rather than at the next periodic
  # commit, so that the wait for it ends within a second.
  btrfs subvolume delete --commit-after "$mnt/run" >/dev/null
  btrfs subvolume sync "$mnt" >/dev/null
  sync
}

# The command line of a tool on DIR (the floor decides from the pristine listing of kind).
tool_command() {  # kind tool dir; sets cmd
  case $2 in
    hvsave) cmd=("$hvsave" --yes "$3") ;;
    # Asked, answered "y" at once: the plan, then its application (the window's flow).
    asked) cmd=(bash -c 'exec "$0" "$1" <<< y' "$hvsave" "$3") ;;
    # The stages of the asked flow timed apart, with the bytes each read.
    planapply) cmd=("$build/bench/planapply" "$3") ;;
    baseline) cmd=("$baseline" --yes "$3") ;;
    hvsave-dry) cmd=("$hvsave" --dry-run "$3") ;;
    baseline-dry) cmd=("$baseline" --dry-run "$3") ;;
    jdupes) cmd=(jdupes -q -rL "$3") ;;
    hardlink) cmd=(hardlink -c "$3") ;;
    rdfind) cmd=(rdfind -makehardlinks true -makeresultsfile false "$3") ;;
    floor) cmd=("$floor" "$work/$1.listing" "$3") ;;
    floorx) cmd=("$floor" --exchange "$work/$1.listing" "$3") ;;
  esac
}

# Brings the restored tree to where a scenario's timed run starts: as restored (first);
# optimized once by the same tool (second); optimized by the tool without the held-back
# slots, which are then put back (incremental). Returns non-zero when the untimed run
# failed.
prepare_run() {  # kind scenario cmd...
  local kind=$1 scenario=$2; shift 2
  local dir=$mnt/run/tree held=$mnt/run/held rc=0 slot
  case $scenario in
    first) return 0 ;;
    second)
      timeout "$timeout_s" "$@" > /dev/null 2>&1 || rc=$?
      ;;
    incremental)
      mkdir "$held"
      while read -r slot; do [ -n "$slot" ] && mv "$dir/$slot" "$held/$slot"; done < "$work/$kind.held"
      timeout "$timeout_s" "$@" > /dev/null 2>&1 || rc=$?
      while read -r slot; do [ -n "$slot" ] && mv "$held/$slot" "$dir/$slot"; done < "$work/$kind.held"
      rmdir "$held"
      ;;
  esac
  sync
  return $rc
}

# Runs one tool on the restored tree in a scenario; appends "label round tool seconds
# rss_kb linked status cpu_s wall_s" to the results, where label is the kind for a first
# run and kind-scenario otherwise, linked counts names that share an inode afterwards,
# cpu_s is user + system time and wall_s the wall clock around the process (for the floor,
# seconds is its own timer, without loading the listing; wall_s and cpu_s include it).
run_tool() {  # kind round tool [scenario]
  local kind=$1 round=$2 tool=$3 scenario=${4:-first} dir=$mnt/run/tree cmd label
  label=$kind; [ "$scenario" = first ] || label=$kind-$scenario
  tool_command "$kind" "$tool" "$dir"
  restore_run "$kind"
  local status=ok t0 t1 seconds wall rss linked cpu
  prepare_run "$kind" "$scenario" "${cmd[@]}" || status="prepare$?"
  local rc=0
  t0=$(date +%s%N)
  timeout "$timeout_s" /usr/bin/time -f '%M %U %S' -o "$work/rss" "${cmd[@]}" > "$work/stdout" 2> "$work/stderr" || rc=$?
  t1=$(date +%s%N)
  if [ $rc -ne 0 ]; then
    if [ "$status" = ok ]; then status="exit$rc"; else status="$status,exit$rc"; fi
  fi
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  seconds=$wall
  # The floor times its own work, without loading the listing.
  if [ "${tool#floor}" != "$tool" ] && [ "$status" = ok ]; then
    seconds=$(awk '{ print $2 }' "$work/stdout")
    echo "$kind $round $(cat "$work/stdout")" >> "$work/$tool.phases"
  fi
  # planapply's seconds are its whole run; its stages are kept for the report.
  if [ "$tool" = planapply ] && [ "$status" = ok ]; then echo "$label $round $(cat "$work/stdout")" >> "$work/planapply.phases"; fi
  read -r rss cpu < <(tail -n 1 "$work/rss" 2>/dev/null | awk 'NF >= 3 { printf "%d %.2f\n", $1, $2 + $3 }') || true
  rss=${rss:-0} cpu=${cpu:-0}
  "$list" "$dir" > "$work/after.listing" 2> "$work/after.counts" || status="$status,unreadable"
  if ! cmp -s "$work/$kind.listing" "$work/after.listing"; then
    status="$status,CONTENT-CHANGED"
    diff "$work/$kind.listing" "$work/after.listing" | head -20 >&2
  fi
  linked=$(awk '$1 == "all" { print $11 }' "$work/after.counts")
  remove_run
  echo "$label $round $tool $seconds $rss $linked $status $cpu $wall" >> "$work/results"
  log "$label round $round $tool: ${seconds}s cpu ${cpu}s rss ${rss}kB linked $linked $status"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The table of one kind and scenario: medians per tool, ratios to the fastest peer, to
# jdupes and to the floor, CPU time, peak memory.
report_kind() {  # kind [scenario]
  local kind=$1 scenario=${2:-first} label tool best="" title
  label=$kind; [ "$scenario" = first ] || label=$kind-$scenario
  local -A med rss linked fails cpu cpuwall
  for tool in hvsave baseline asked planapply jdupes hardlink rdfind floor floorx; do
    med[$tool]=$(awk -v k="$label" -v t="$tool" '$1 == k && $3 == t && $7 == "ok" { print $4 }' "$work/results" | median)
    rss[$tool]=$(awk -v k="$label" -v t="$tool" '$1 == k && $3 == t { print $5 }' "$work/results" | median)
    linked[$tool]=$(awk -v k="$label" -v t="$tool" '$1 == k && $3 == t { print $6 }' "$work/results" | median)
    fails[$tool]=$(awk -v k="$label" -v t="$tool" '$1 == k && $3 == t && $7 != "ok"' "$work/results" | wc -l)
    cpu[$tool]=$(awk -v k="$label" -v t="$tool" '$1 == k && $3 == t && $7 == "ok" && NF >= 9 { print $8 }' "$work/results" | median)
    cpuwall[$tool]=$(awk -v k="$label" -v t="$tool" '$1 == k && $3 == t && $7 == "ok" && NF >= 9 && $9 > 0 { printf "%.3f\n", $8 / $9 }' \
      "$work/results" | median)
  done
  for tool in jdupes hardlink rdfind; do
    [ "${med[$tool]}" = - ] && continue
    if [ -z "$best" ] || awk -v a="${med[$tool]}" -v b="${med[$best]}" 'BEGIN { exit !(a < b) }'; then best=$tool; fi
  done
  case $scenario in
    first) title="first run" ;;
    second) title="second run (over the tree the same tool has just optimized)" ;;
    incremental) title="incremental run ($(grep -c . "$work/$kind.held") slots put back into the tree optimized without them)" ;;
  esac
  echo
  echo "### $kind tree, $title: $(cat "$work/$kind.gen")"
  echo
  echo "Pristine: $(grep '^all' "$work/$kind.counts"); $(grep '^outside' "$work/$kind.counts")."
  echo "Restored by $restore before each run; $rounds rounds; medians of the runs that left every content intact."
  echo
  echo "| tool | median s | / fastest peer (${best:-none}) | / jdupes | / floor | CPU s | CPU / wall | peak RSS MB | names linked after | failed runs |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  for tool in hvsave baseline asked planapply jdupes hardlink rdfind floor floorx; do
    [ "${med[$tool]}" = - ] && [ "${fails[$tool]}" -eq 0 ] && continue
    awk -v t="$tool" -v m="${med[$tool]}" -v b="${best:+${med[$best]}}" -v j="${med[jdupes]}" -v f="${med[floor]}" \
        -v r="${rss[$tool]}" -v l="${linked[$tool]}" -v x="${fails[$tool]}" -v c="${cpu[$tool]}" -v cw="${cpuwall[$tool]}" 'BEGIN {
      ratio = (m != "-" && b > 0) ? sprintf("%.2f", m / b) : "-"
      jr = (m != "-" && j != "-" && j > 0) ? sprintf("%.2f", m / j) : "-"
      fl = (m != "-" && f != "-" && f > 0) ? sprintf("%.2f", m / f) : "-"
      cws = (cw != "-") ? sprintf("%.2f", cw) : "-"
      printf "| %s | %s | %s | %s | %s | %s | %s | %.1f | %s | %d |\n", t, m, ratio, jr, fl, c, cws, r / 1024, l, x }'
  done
  # The goal's measure: per round, hvsave against the fastest peer of that round, against
  # jdupes and against that round's floor; the median of those pairs.
  awk -v k="$label" '$1 == k && $7 == "ok" { t[$2, $3] = $4; rounds[$2] = 1 } END {
      n = 0; m = 0; x = 0; q = 0; z = 0; w = 0
      for (r in rounds) {
        best = 0
        split("jdupes hardlink rdfind", peers, " ")
        for (p in peers) if (((r, peers[p]) in t) && (best == 0 || t[r, peers[p]] < best)) best = t[r, peers[p]]
        if (((r, "hvsave") in t) && best > 0) peer[++n] = t[r, "hvsave"] / best
        if (((r, "hvsave") in t) && ((r, "jdupes") in t) && t[r, "jdupes"] > 0) jd[++q] = t[r, "hvsave"] / t[r, "jdupes"]
        if (((r, "hvsave") in t) && ((r, "floor") in t) && t[r, "floor"] > 0) fl[++m] = t[r, "hvsave"] / t[r, "floor"]
        if (((r, "hvsave") in t) && ((r, "floorx") in t) && t[r, "floorx"] > 0) fx[++x] = t[r, "hvsave"] / t[r, "floorx"]
        if (((r, "hvsave") in t) && ((r, "baseline") in t) && t[r, "baseline"] > 0) bl[++z] = t[r, "hvsave"] / t[r, "baseline"]
        if (((r, "asked") in t) && ((r, "baseline") in t) && t[r, "baseline"] > 0) ab[++w] = t[r, "asked"] / t[r, "baseline"]
      }
      printf "\nPer-round pairs: hvsave / fastest peer of the round, median of %d: %s (range %s)", n, Median(peer, n), Range(peer, n)
      if (q) printf "; hvsave / jdupes, median of %d: %s (range %s)", q, Median(jd, q), Range(jd, q)
      if (m) printf "; hvsave / floor, median of %d: %s", m, Median(fl, m)
      if (x) printf "; hvsave / floorx, median of %d: %s", x, Median(fx, x)
      if (z) printf "; hvsave / baseline, median of %d: %s (range %s)", z, Median(bl, z), Range(bl, z)
      if (w) printf "; asked / baseline, median of %d: %s (range %s)", w, Median(ab, w), Range(ab, w)
      printf ".\n"
    }
    function Sort(v, n,   i, j, y) {
      for (i = 2; i <= n; i++) { y = v[i]; for (j = i - 1; j > 0 && v[j] > y; j--) v[j + 1] = v[j]; v[j + 1] = y }
    }
    function Median(v, n) {
      if (n == 0) return "-"
      Sort(v, n)
      return sprintf("%.2f", n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)
    }
    function Range(v, n) {
      if (n == 0) return "-"
      Sort(v, n)
      return sprintf("%.2f-%.2f", v[1], v[n])
    }' "$work/results"
  if [ "$scenario" = first ]; then
    for tool in floor floorx; do
      [ -s "$work/$tool.phases" ] || continue
      awk -v k="$kind" -v t="$tool" '$1 == k { w += $6; r += $8; l += $10; n++ } END {
        if (n) printf "\n%s phases (mean of %d): walk %.3f s, read %.3f s, link %.3f s.\n", t, n, w / n, r / n, l / n }' \
        "$work/$tool.phases"
      awk -v k="$kind" -v t="$tool" '$1 == k { line = $0 } END { sub(/^[^ ]+ [^ ]+ /, "", line); print "Last " t " run: " line "." }' \
        "$work/$tool.phases"
    done
    echo "${med[hvsave]}" > "$work/$kind.hvsave-median"
  fi
  # The stages of the plan and its application (planapply), and the application against
  # floorx's link phase of the same round; the bytes read against the tree's.
  if [ -s "$work/planapply.phases" ]; then
    local bytes
    bytes=$(awk '{ for (i = 1; i < NF; i++) if ($i == "bytes") print $(i + 1) }' "$work/$kind.gen")
    awk -v k="$label" -v b="$bytes" '$1 == k { n++; m += $6; p += $8; a += $10; f += $12
        rp += $24; ra += $26; rf += $28; if ($20 == 0) inc++ } END {
      if (!n) exit
      printf "\nplanapply stages (mean of %d): measure %.3f s, plan %.3f s, application %.3f s, last measure %.3f s", n, m / n, p / n, a / n, f / n
      if (inc) printf " (%d of the plans held too many copies and were made again as they were applied)", inc
      printf "; read by the plan %.0f bytes (%.3f of the tree'"'"'s %s), by the application %.0f, by the last measure %.0f.\n", rp / n, (b > 0 ? rp / n / b : 0), b, ra / n, rf / n
    }' "$work/planapply.phases"
    if [ "$scenario" = first ] && [ -s "$work/floorx.phases" ]; then
      awk -v k="$kind" 'FILENAME ~ /planapply/ && $1 == k { a[$2] = $10 } FILENAME ~ /floorx/ && $1 == k { l[$2] = $10 } END {
          for (r in a) if ((r in l) && l[r] > 0) v[++n] = a[r] / l[r]
          if (!n) exit
          for (i = 2; i <= n; i++) { y = v[i]; for (j = i - 1; j > 0 && v[j] > y; j--) v[j + 1] = v[j]; v[j + 1] = y }
          printf "Per-round pairs: planapply application / floorx link phase, median of %d: %.2f (range %.2f-%.2f).\n", n,
            n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, v[1], v[n] }' \
        "$work/planapply.phases" "$work/floorx.phases"
    fi
  fi
}

kinds=()
if [ "$rounds" -gt 0 ] && [ ${#scenario_list[@]} -gt 0 ]; then
  [ "$tree" = small ] || kinds+=(save)
  [ "$tree" = save ] || kinds+=(small)
fi
: > "$work/results"
{
  echo "## Results of $(date '+%Y-%m-%d %H:%M %Z')"
  echo
  echo "Machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), $(free -h | awk '/^Mem/ { print $2 }') RAM, kernel $(uname -r); $(jdupes -v | head -1), $(hardlink --version), rdfind $(rdfind -v | awk '{ print $NF }'), btrfs-progs $(btrfs --version | awk '{ print $2 }'); $version; image in $image_dir."
} > "$out"

for kind in ${kinds[@]+"${kinds[@]}"}; do
  if [ "$kind" = save ]; then make_pristine save "${save_args[@]}"; else make_pristine small "${small_args[@]}"; fi
  for scenario in ${scenario_list[@]+"${scenario_list[@]}"}; do
    # The floor knows its decisions from the pristine tree: it has no later runs.
    run_tools=()
    for t in "${tools[@]}"; do
      [ "$scenario" != first ] && [ "${t#floor}" != "$t" ] && continue
      run_tools+=("$t")
    done
    [ ${#run_tools[@]} -gt 0 ] || continue
    for ((round = 1; round <= rounds; round++)); do
      # A rotating order, so that no tool always runs first or right after another.
      for ((i = 0; i < ${#run_tools[@]}; i++)); do
        run_tool "$kind" "$round" "${run_tools[(i + round - 1) % ${#run_tools[@]}]}" "$scenario"
      done
    done
    report_kind "$kind" "$scenario" | tee -a "$out"
  done
done

# --- restore against cp -a -------------------------------------------------------------
if [ $restore_scenario -eq 1 ] && [ "$rounds" -gt 0 ]; then
  # shellcheck source=bench/restore.sh
  source "$here/restore.sh"
  [ -d "$mnt/pristine-save" ] || make_pristine save "${save_args[@]}"
  log "restore: $rounds rounds of hvsave --restore and cp -a, load $(cut -d' ' -f1-3 /proc/loadavg)"
  {
    echo
    echo "### Restore after a run, against cp -a of the tree to another folder of the volume: save tree, $rounds rounds"
    echo
    restore_table "$mnt" "$mnt/pristine-save" "$rounds" "$hvsave" "$baseline"
    echo
    echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)."
  } | tee -a "$out"
fi

# --- the progress notification's share ------------------------------------------------
if [ $notify -eq 1 ] && [ -f "$work/small.hvsave-median" ]; then
  processed=$(awk '$1 == "outside-Current" { print $3 }' "$work/small.counts")
  run_s=$(cat "$work/small.hvsave-median")
  {
    echo
    echo "### Progress notification, $processed notifications (the small tree's files outside Current) against hvsave's median ${run_s} s"
    echo
    echo '```'
    "$build/bench/notifycost" --count "$processed" --run-seconds "$run_s"
    [ -x "$build/bench/notifycostqt" ] && "$build/bench/notifycostqt" --count "$processed" --run-seconds "$run_s"
    # The same with the worker's time per file between the notifications, so that the
    # receiver sleeps between them as in a run.
    gap=$(awk -v s="$run_s" -v n="$processed" 'BEGIN { printf "%d", (n > 0) ? 1e6 * s / n : 0 }')
    "$build/bench/notifycost" --count "$processed" --run-seconds "$run_s" --gap-us "$gap"
    [ -x "$build/bench/notifycostqt" ] && "$build/bench/notifycostqt" --count "$processed" --run-seconds "$run_s" --gap-us "$gap"
    echo '```'
  } | tee -a "$out"
fi

# --- time per file and peak memory against the file count -----------------------------
if [ $scale -eq 1 ]; then
  {
    echo
    echo "### Scaling: small-file trees, hvsave (median of 3), floor and jdupes (1 run each)"
    echo
    echo "| files | copies linked by hvsave | hvsave s | hvsave us/file | floor us/file | hvsave / floor | hvsave peak RSS MB | jdupes s | jdupes peak RSS MB |"
    echo "|---|---|---|---|---|---|---|---|---|"
  } | tee -a "$out"
  for n in "${scale_sizes[@]}"; do
    kind=scale$n
    make_pristine "$kind" --small --files "$n"
    for round in 1 2 3; do run_tool "$kind" "$round" hvsave; done
    run_tool "$kind" 1 floor
    run_tool "$kind" 1 jdupes
    files=$(awk '$1 == "all" { print $3 }' "$work/$kind.counts")
    hv_s=$(awk -v k="$kind" '$1 == k && $3 == "hvsave" { print $4 }' "$work/results" | median)
    hv_r=$(awk -v k="$kind" '$1 == k && $3 == "hvsave" { print $5 }' "$work/results" | median)
    hv_l=$(awk -v k="$kind" '$1 == k && $3 == "hvsave" { print $6 }' "$work/results" | median)
    fl_s=$(awk -v k="$kind" '$1 == k && $3 == "floor" { print $4 }' "$work/results" | median)
    jd_s=$(awk -v k="$kind" '$1 == k && $3 == "jdupes" { print $4 }' "$work/results" | median)
    jd_r=$(awk -v k="$kind" '$1 == k && $3 == "jdupes" { print $5 }' "$work/results" | median)
    awk -v n="$files" -v l="$hv_l" -v s="$hv_s" -v f="$fl_s" -v r="$hv_r" -v js="$jd_s" -v jr="$jd_r" 'BEGIN {
      printf "| %d | %s | %s | %.1f | %.1f | %.2f | %.1f | %s | %.1f |\n", n, l, s, 1e6 * s / n, 1e6 * f / n, s / f,
        r / 1024, js, jr / 1024 }' | tee -a "$out"
    btrfs subvolume delete --commit-after "$mnt/pristine-$kind" >/dev/null
    btrfs subvolume sync "$mnt" >/dev/null
  done
fi

# --- peak memory with every file in one folder ------------------------------------------
if [ $onefolder -eq 1 ]; then
  builds=(hvsave); [ -z "$baseline" ] || builds+=(baseline)
  {
    echo
    echo "### One folder: $onefolder_files small files in one folder and spread over folders, one run each"
    echo
    echo "| tree | build | --yes peak RSS MB | --yes s | --dry-run peak RSS MB | --dry-run s | names linked after --yes |"
    echo "|---|---|---|---|---|---|---|"
  } | tee -a "$out"
  for layout in onefolder spread; do
    kind=$layout$onefolder_files
    if [ $layout = onefolder ]; then make_pristine "$kind" --small --flat --files "$onefolder_files"
    else make_pristine "$kind" --small --files "$onefolder_files"; fi
    for b in "${builds[@]}"; do
      run_tool "$kind" 1 "$b"
      run_tool "$kind" 1 "$b-dry"
      awk -v k="$kind" -v b="$b" -v layout="$layout" '$1 == k && $3 == b { ys = $4; yr = $5; l = $6 }
        $1 == k && $3 == b "-dry" { ds = $4; dr = $5 }
        END { printf "| %s | %s | %.1f | %s | %.1f | %s | %s |\n", layout, b, yr / 1024, ys, dr / 1024, ds, l }' \
        "$work/results" | tee -a "$out"
    done
    btrfs subvolume delete --commit-after "$mnt/pristine-$kind" >/dev/null
    btrfs subvolume sync "$mnt" >/dev/null
  done
fi

# --- where hvsave spends its time ------------------------------------------------------
if [ $profile -eq 1 ]; then
  if [ ! -d "$mnt/pristine-$ptree" ]; then
    if [ "$ptree" = save ]; then make_pristine save "${save_args[@]}"; else make_pristine small "${small_args[@]}"; fi
  fi
  # Counting at the tracepoints costs little, unlike strace, which slows a run that
  # makes millions of calls several times over.
  events=()
  for call in getdents64 newfstatat statx openat read lseek close ioctl linkat renameat renameat2 unlinkat \
              futex sched_yield; do
    events+=(-e "syscalls:sys_enter_$call")
  done
  for ps in "${pscenario_list[@]}"; do
    restore_run "$ptree"
    prepare_run "$ptree" "$ps" "$hvsave" --yes "$mnt/run/tree" || log "the untimed run before the profile failed"
    perf record -q -g -o "$work/perf.data" "$hvsave" --yes "$mnt/run/tree" >/dev/null 2>&1 || true
    remove_run
    restore_run "$ptree"
    prepare_run "$ptree" "$ps" "$hvsave" --yes "$mnt/run/tree" || log "the untimed run before the profile failed"
    perf stat "${events[@]}" -o "$work/syscalls.txt" "$hvsave" --yes "$mnt/run/tree" >/dev/null 2>&1 || true
    remove_run
    {
      echo
      echo "### Profile of one hvsave run on the $ptree tree ($ps run)"
      echo
      echo '```'
      echo "Self time by function:"
      perf report -i "$work/perf.data" --stdio --no-children --sort dso,symbol 2>/dev/null |
        grep -E '^ +[0-9.]+%' | head -40 | cut -c1-120 | sed 's/ *$//' || true
      echo
      echo "User-space functions with their callees (system calls included):"
      perf report -i "$work/perf.data" --stdio --children --sort symbol 2>/dev/null |
        grep -E '^ +[0-9.]+% .*\[\.\]' | head -25 | cut -c1-150 | sed 's/ *$//' || true
      echo
      echo "System calls (files outside Current: $(awk '$1 == "outside-Current" { print $3 }' "$work/$ptree.counts")):"
      grep -E 'syscalls:|elapsed|seconds user|seconds sys' "$work/syscalls.txt" | sed 's/syscalls:sys_enter_//; s/ *$//' || true
      echo '```'
    } | tee -a "$out"
  done
fi

cp "$work/results" "${out%.md}.tsv"
log "results in $out (raw runs in ${out%.md}.tsv)"
