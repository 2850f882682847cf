#!/usr/bin/env bash
# The start-up benchmark: the time from starting update.exe to its window showing, measured from outside by
# startup_probe under Wine, beside an empty Win32 window measured the same way in the same run, in alternating
# rounds; then where update.exe's time went, phase by phase, from the "start-up:" lines of its log.
# Usage: tools/bench-startup.sh [update.exe] [starts per round, default 15]
#   update.exe defaults to the release command's x86_64 twin (build/release/x86_64/update.exe), else the
#   stripped update.exe of the Windows test tree. BENCH_WINDOWS_TREE chooses that tree (default build/windows64),
#   which also gives startup_probe.exe and empty_window.exe.
set -euo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
cd "$root"
tree=${BENCH_WINDOWS_TREE:-build/windows64}
runs=${2:-15}
rounds=5
updater=${1:-}
if [ -z "$updater" ]; then
    updater=build/release/x86_64/update.exe
    [ -f "$updater" ] || updater=$tree/src/update.exe
fi
for file in "$updater" "$tree/bench/startup_probe.exe" "$tree/bench/empty_window.exe"; do
    [ -f "$file" ] || { echo "bench-startup: $file is missing; build the x86_64 Windows tree $tree first" >&2; exit 2; }
done

work=$(mktemp -d /tmp/bench-startup-XXXXXX)
trap 'rm -rf "$work"' EXIT
# A prefix of its own: the runtime registered (no question before the window), nothing else changed.
cp -a "${UPDATER_DEPS:-/opt/updater-deps}/wineprefix-wine64" "$work/prefix"
export UPDATER_WINEPREFIX=$work/prefix
mkdir "$work/updater" "$work/empty"
x86_64-w64-mingw32-objcopy --strip-all "$updater" "$work/updater/update.exe"
x86_64-w64-mingw32-objcopy --strip-all "$tree/bench/empty_window.exe" "$work/empty/empty_window.exe"
cp "$tree/bench/startup_probe.exe" "$work/"

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    wine="tools/wine-run.sh wine64"
    work=$1 runs=$2 rounds=$3
    $wine wineserver -k >/dev/null 2>&1 || true
    $wine wineboot -i >/dev/null 2>&1
    $wine reg add "HKCU\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" \
        /v pv /d 120.0.2210.91 /f >/dev/null 2>&1
    for round in $(seq "$rounds"); do
        empty=$($wine "$work/startup_probe.exe" "$runs" "$work/empty/empty_window.exe")
        updater=$($wine "$work/startup_probe.exe" "$runs" "$work/updater/update.exe" UpdaterWindow)
        printf "empty %s\nupdater %s\n" "$empty" "$updater"
    done > "$work/rounds.txt"
    $wine wineserver -k >/dev/null 2>&1 || true' _ "$work" "$runs" "$rounds"

python3 - "$work/rounds.txt" "$work/updater/update.log" "$rounds" "$runs" <<'SUMMARY'
import re, statistics, sys
rounds, log, round_count, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
median, fastest = {}, {}
for line in open(rounds):
    who, med, fast, _ = line.split()
    median.setdefault(who, []).append(float(med))
    fastest.setdefault(who, []).append(float(fast))
m = {who: statistics.median(v) for who, v in median.items()}
f = {who: min(v) for who, v in fastest.items()}
print(f"start-up under wine64, {round_count} rounds of {runs} starts each: seconds to a visible window")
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
