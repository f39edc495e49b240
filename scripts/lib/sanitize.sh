#!/usr/bin/env bash
# Builds the engine suite and hvsave with the compilers' run-time checkers, each in its own
# build folder, and runs the suite under each: AddressSanitizer with UndefinedBehavior-
# Sanitizer (build-asan), then ThreadSanitizer (build-tsan). Any report ends the run with
# a failure. Called by scripts/test.sh --sanitize.
# Usage: scripts/sanitize.sh [asan|tsan]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/../.."
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)
jobs=${HV_JOBS:-$(nproc)}

bash scripts/lib/cleanup-volumes.sh
trap 'bash scripts/lib/cleanup-volumes.sh' EXIT

for kind in "${kinds[@]}"; do
  case $kind in
    asan) flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" ;;
    tsan) flags="-fsanitize=thread -fno-omit-frame-pointer" ;;
    *) echo "sanitize.sh: unknown kind '$kind' (asan or tsan)" >&2; exit 2 ;;
  esac
  dir=build-$kind
  echo "== $kind: building in $dir" >&2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHV_BUILD_UI=OFF -DHV_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="${flags%% *}" >/dev/null
  cmake --build "$dir" -j"$jobs" --target hv_engine_tests hvsave >/dev/null
  echo "== $kind: running the engine suite" >&2
  # hvsave, started by the suite, inherits the options and stops at its first report too.
  # The address space is laid out without randomisation: ThreadSanitizer's fixed shadow
  # map does not fit every layout that newer kernels choose.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=66 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=66 \
  TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1 \
    setarch "$(uname -m)" -R "$dir/tests/hv_engine_tests" --gtest_brief=1
  echo "== $kind: clean" >&2
done
