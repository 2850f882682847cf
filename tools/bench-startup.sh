#!/usr/bin/env bash
# The start-up benchmark: the time from starting update.exe to its window showing, measured from outside by
# startup_probe under Wine, beside an empty Win32 window measured the same way in the same run, in alternating
# rounds; then where update.exe's time went, phase by phase, from the "start-up:" lines of its log.
# Usage: tools/bench-startup.sh [--i686] [update.exe] [starts per round, default 15]
#   update.exe defaults to the release command's build (build/release/<target>/update.exe), else the stripped
#   update.exe of the Windows test tree. BENCH_WINDOWS_TREE chooses that tree (default build/windows64, with
#   --i686 build/windows), which also gives startup_probe.exe and empty_window.exe.
#   --i686: the 32-bit programs under 32-bit Wine, in tools/vm32.sh's emulated machine where this kernel runs no
#   32-bit programs (3 rounds, 5 starts each by default there: every start is emulated).
set -euo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
cd "$root"

# The rounds, where the programs run: bench-startup.sh --rounds <work> <starts> <rounds> <prefix> <loader>. The
# programs are copied into memory first (started from tools/vm32.sh's shared folder, a program crashes in its C
# runtime's start-up there).
if [ "${1:-}" = --rounds ]; then
    work=$2 runs=$3 rounds=$4
    export WINEPREFIX=$5 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
    loader=$6 here=/tmp/bench-startup-programs
    rm -rf "$here" && cp -a "$work/programs" "$here"
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        set -euo pipefail
        loader=$1 here=$2 runs=$3 rounds=$4
        server=/usr/lib/wine/wineserver64
        $server -k >/dev/null 2>&1 || true
        $loader wineboot -i >/dev/null 2>&1
        # The runtime registered: no question before the window.
        $loader reg add "HKCU\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" \
            /v pv /d 120.0.2210.91 /f >/dev/null 2>&1
        for round in $(seq "$rounds"); do
            empty=$($loader "$here/startup_probe.exe" "$runs" "$here/empty/empty_window.exe")
            updater=$($loader "$here/startup_probe.exe" "$runs" "$here/updater/update.exe" UpdaterWindow)
            printf "empty %s\nupdater %s\n" "$empty" "$updater"
        done
        $server -k >/dev/null 2>&1 || true' _ "$loader" "$here" "$runs" "$rounds" > "$work/rounds.txt"
    cp "$here/updater/update.log" "$work/update.log"
    exit 0
fi

target=x86_64 tree=build/windows64 emulated= runs=15 rounds=5
if [ "${1:-}" = --i686 ]; then
    target=i686 tree=build/windows
    shift
    if ! bash tools/runs-32bit.sh; then
        emulated=1 runs=5 rounds=3
    fi
fi
tree=${BENCH_WINDOWS_TREE:-$tree}
runs=${2:-$runs}
updater=${1:-}
if [ -z "$updater" ]; then
    updater=build/release/$target/update.exe
    [ -f "$updater" ] || updater=$tree/src/update.exe
fi
for file in "$updater" "$tree/bench/startup_probe.exe" "$tree/bench/empty_window.exe"; do
    [ -f "$file" ] || { echo "bench-startup: $file is missing; build the $target Windows tree $tree first" >&2; exit 2; }
done

# In the project's folder: the emulated machine shares it.
mkdir -p build
work=$(mktemp -d "$root/build/bench-startup-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/programs/updater" "$work/programs/empty"
$target-w64-mingw32-objcopy --strip-all "$updater" "$work/programs/updater/update.exe"
$target-w64-mingw32-objcopy --strip-all "$tree/bench/empty_window.exe" "$work/programs/empty/empty_window.exe"
cp "$tree/bench/startup_probe.exe" "$work/programs/"
if [ $target = x86_64 ]; then
    # A prefix of its own, copied from the tests' one: nothing else changed.
    cp -a "${UPDATER_DEPS:-/opt/updater-deps}/wineprefix-wine64" "$work/prefix"
    bash "$0" --rounds "$work" "$runs" "$rounds" "$work/prefix" /usr/lib/wine/wine64
elif [ -z "$emulated" ]; then
    prefix=$(bash tools/wow64-prefix.sh)
    cp -a "$prefix" "$work/prefix"
    bash "$0" --rounds "$work" "$runs" "$rounds" "$work/prefix" wine
else
    # The emulated machine writes over its prefix in memory only.
    prefix=$(bash tools/wow64-prefix.sh)
    bash tools/vm32.sh "bash tools/bench-startup.sh --rounds '$work' $runs $rounds '$prefix' wine" >&2
fi

python3 - "$work/rounds.txt" "$work/update.log" "$rounds" "$runs" "$target$([ -n "$emulated" ] && echo ", emulated")" <<'SUMMARY'
import re, statistics, sys
rounds, log, round_count, runs, target = sys.argv[1:6]
median, fastest = {}, {}
for line in open(rounds):
    who, med, fast, _ = line.split()
    median.setdefault(who, []).append(float(med))
    fastest.setdefault(who, []).append(float(fast))
m = {who: statistics.median(v) for who, v in median.items()}
f = {who: min(v) for who, v in fastest.items()}
print(f"start-up under Wine ({target}), {round_count} rounds of {runs} starts each: seconds to a visible window")
print(f"  {'':22} {'median':>7} {'fastest':>8}")
print(f"  {'empty Win32 window':22} {m['empty']:7.3f} {f['empty']:8.3f}")
print(f"  {'update.exe':22} {m['updater']:7.3f} {f['updater']:8.3f}")
print(f"  {'ratio':22} {m['updater'] / m['empty']:7.2f} {f['updater'] / f['empty']:8.2f}")
# Each start of update.exe logged its phases ("start-up: loading 41 ms, ...; window shown 88 ms after ...").
phases = {}
for line in open(log, encoding="utf-8", errors="replace"):
    found = re.search(r"start-up: (.*); window shown (\d+) ms", line)
    if not found:
        continue
    for name, value in re.findall(r"([^,]+?) (\d+) ms", found.group(1)):
        phases.setdefault(name.strip(), []).append(int(value))
    phases.setdefault("window shown, in all", []).append(int(found.group(2)))
print("update.exe's phases as it logged them (median ms; loading counts from the process's creation)")
for name, values in phases.items():
    print(f"  {name:22} {statistics.median(values):7.0f}")
SUMMARY
