#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from a fresh folder, seeded from a copy of its committed
# corpus (tests/fuzz/corpus/<name>). Usage: fuzz.sh [runs per target, default 20000] [seconds per target, default 60]
# A long run: tools/fuzz.sh -1 1800 (no run limit, half an hour each). Exits non-zero on any finding.
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
runs=${1:-20000}
seconds=${2:-60}
seed=${FUZZ_SEED:-1} # fixed for the test command; FUZZ_SEED=0 picks a random one
cd "$root"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DUPDATER_FUZZ=ON -DUPDATER_WERROR=OFF >/dev/null &&
    cmake --build build/fuzz --target json_fuzz envelope_fuzz evaluation_fuzz || exit 1

status=0
for name in json envelope evaluation; do
    work=$(mktemp -d)
    cp "build/fuzz/tests/${name}_fuzz" "$work/"
    cp -r "tests/fuzz/corpus/$name" "$work/corpus"
    echo "== fuzzing $name: $runs runs, at most $seconds s"
    (cd "$work" && ASAN_OPTIONS=detect_leaks=1 ./"${name}_fuzz" -runs="$runs" -max_total_time="$seconds" -seed="$seed" \
        -max_len=1048576 corpus 2>&1 | grep -E '^(#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|artifact)|Done [0-9]+ runs')
    result=${PIPESTATUS[0]}
    if [ "$result" -ne 0 ]; then
        echo "fuzzing $name found a problem; the input is in $work"
        status=1
    else
        rm -rf "$work"
    fi
done
exit $status
