#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (one for each tests/fuzz/<name>_fuzz.cpp) and runs each from a fresh
# folder, seeded from a copy of its committed corpus (tests/fuzz/corpus/<name>); ends with a table of each
# target's executions and coverage. Usage: fuzz.sh [runs per target, default 20000] [seconds per target, default 60]
# A long run: tools/fuzz.sh -1 1800 (no run limit, half an hour each); FUZZ_TARGETS="delta list" runs only those.
# Exits non-zero on any finding.
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
runs=${1:-20000}
seconds=${2:-60}
seed=${FUZZ_SEED:-1} # fixed for the test command; FUZZ_SEED=0 picks a random one
cd "$root"
names=${FUZZ_TARGETS:-$(cd tests/fuzz && ls -- *_fuzz.cpp | sed 's/_fuzz\.cpp$//')}

# The patch decoder's fixed budget (src/support/delta_format.h): one window of the earlier file mapped and one
# segment's output on the heap, what the 32-bit product can spare of its 2 to 4 GiB.
budget_mb() { sed -n "s/^constexpr uint32_t $1 = \([0-9]*\)u << 20;.*/\1/p" src/support/delta_format.h; }
window_mb=$(budget_mb MaxDeltaWindowBytes)
segment_mb=$(budget_mb MaxDeltaSegmentBytes)
if [ -z "$window_mb" ] || [ -z "$segment_mb" ]; then
    echo "fuzz.sh: the patch decoder's budget is no longer written as it was in src/support/delta_format.h"
    exit 1
fi

# Flags of a target's own, after the common ones (the later of two counts).
declare -A flags=(
    # A single allocation past one segment's output (with the decoder's input block, within 1 MiB) is a finding, and
    # so is a process past the whole budget plus what libFuzzer and AddressSanitizer hold themselves (350 MiB
    # measured in a minute's run, the allocator's quarantine of up to 256 MiB among it).
    [delta]="-malloc_limit_mb=$((segment_mb + 1)) -rss_limit_mb=$((window_mb + segment_mb + 512))"
    # Inflating a gzip log is bounded by its size only: a 64 KiB input inflates to 64 MiB at most.
    [report]="-max_len=65536"
)

targets=()
for name in $names; do
    targets+=("${name}_fuzz")
done
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DUPDATER_FUZZ=ON -DUPDATER_WERROR=OFF >/dev/null &&
    cmake --build build/fuzz -j2 --target "${targets[@]}" || exit 1

# The work folders in memory where the system has it: several targets write their input to a file for each run,
# which on a disk's file system takes most of the time.
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

# A target's line of the table at the end, from libFuzzer's last lines ("#<runs> DONE cov: <n> ft: <n> ..." and
# -print_final_stats) and the run's time in milliseconds, the start included.
figures() {
    local name=$1 log=$2 milliseconds=$3 runs done_line
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
    printf '%-11s %9s %8s %6s %7s %8s %7s\n' "$name" "${runs:--}" "$(( ${runs:-0} * 1000 / (milliseconds + 1) ))" \
        "$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")" "$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")" \
        "$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")" "$((milliseconds / 1000)).$((milliseconds % 1000 / 100))"
}

table=()
status=0
for name in $names; do
    work=$(mktemp -d)
    cp "build/fuzz/tests/${name}_fuzz" "$work/"
    cp -r "tests/fuzz/corpus/$name" "$work/corpus"
    echo "== fuzzing $name: $runs runs, at most $seconds s ${flags[$name]:-}"
    started=$(date +%s%N)
    # shellcheck disable=SC2086 # the flags are words apart
    (cd "$work" && ASAN_OPTIONS=detect_leaks=1 ./"${name}_fuzz" -runs="$runs" -max_total_time="$seconds" -seed="$seed" \
        -max_len=1048576 -print_final_stats=1 ${flags[$name]:-} corpus >fuzz.log 2>&1)
    result=$?
    table+=("$(figures "$name" "$work/fuzz.log" $((($(date +%s%N) - started) / 1000000)))")
    grep -E '^(#[0-9]+[[:space:]]+DONE|==[0-9]+== ?ERROR|SUMMARY|artifact)|Done [0-9]+ runs' "$work/fuzz.log"
    if [ "$result" -ne 0 ]; then
        echo "fuzzing $name found a problem; the input and the whole output (fuzz.log) are in $work"
        status=1
    else
        rm -rf "$work"
    fi
done

# cov: the edges between blocks of the code compiled into the target (the project's and the headers it includes,
# not the system's zlib and zstd) that the run reached, the target's parser and all it calls; ft: libFuzzer's
# features, those edges told apart by how often one input takes them, by which it grows the corpus. Both are
# counts, comparable between runs of one target only.
echo "== target, runs, runs/s, cov, ft, peak RSS (MB), seconds"
printf '%s\n' "${table[@]}"
exit $status
