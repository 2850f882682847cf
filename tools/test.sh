#!/usr/bin/env bash
# The project's test command: makes the machine ready, builds every tree and runs every test in them, in two
# lanes side by side: the native one (its trees, the sanitizers, the emulated machine's 32-bit smoke, the fuzz
# runs) and the Windows one (the cross-built trees, Wine on one X display, the release command, the demo). A
# lane's builds use both cores; its tests mostly wait on Wine, the emulator or a server, and the other lane
# fills those waits. Servers on the fixed test ports take turns (tools/port-lock.sh).
# Exits non-zero when anything fails.
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
cd "$root"

logs=build/test-logs
mkdir -p "$logs" && rm -f "$logs"/* || exit 1
exec 3>&1 # the console: each step's start shows there as it comes, each lane's output goes to its log

# The release command's, the demo's and the smoke's trees compile what the Windows test trees compiled: ccache
# hands those objects over, the paths below the project made relative so that one tree's hit another's.
export CCACHE_DIR=$root/build/ccache CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache

clock() { printf '%dm%02ds' $((SECONDS / 60)) $((SECONDS % 60)); }
# step <lane> <name> <command>...: runs one step of a lane and records when it started, how long it took and
# how it ended.
step() {
    local lane=$1 name=$2 started=$SECONDS status
    shift 2
    echo "== [$(clock)] $lane: $name" >&3
    [ "$lane" = machine ] || echo "== [$(clock)] $name" # the lane's log
    "$@" 3>&-
    status=$?
    printf '%s\t%s\t%s\t%s\t%s\n' "$lane" "$name" "$(clock)" "$((SECONDS - started))" \
        "$([ $status -eq 0 ] && echo passed || echo FAILED)" >> "$logs/steps"
    return $status
}
# A tree is built by one command at a time (the demo and the smoke build update-publish in build/native too).
configure_and_build() { # $1 = tree, then extra cmake arguments
    local tree=$1
    shift
    flock "build/.$tree.lock" bash -c 'cmake -S . -B "build/$1" -G Ninja "${@:2}" >/dev/null && cmake --build "build/$1"' \
        _ "$tree" "$@"
}

# ---- the native lane -----------------------------------------------------------------------------------------
native_tests() {
    (cd build/native && ctest --output-on-failure)
}
# Every block marked `sh runnable` in README.md and docs/, against the native tree's programs; then the check's
# own test on its fixture pages.
runnable_docs() {
    bash tools/check-docs.sh build/native && bash tests/docs/check_docs_test.sh build/native
}
sanitized_tests() {
    (cd build/native-sanitize &&
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
            ctest --output-on-failure)
}
# The product itself under 32-bit Wine: on this machine where its kernel runs 32-bit programs, elsewhere in an
# emulated machine whose kernel does (tools/vm32.sh).
smoke32() {
    if bash tools/runs-32bit.sh; then
        bash tools/smoke32.sh build/smoke32
    else
        bash tests/vm32/vm32_test.sh && bash tools/smoke32.sh build/smoke32
    fi
}
native_lane() {
    step native "native build" configure_and_build native || return 1
    step native "native tests" native_tests
    step native "docs: runnable examples" runnable_docs
    step native "native build with AddressSanitizer and UndefinedBehaviorSanitizer" \
        configure_and_build native-sanitize -DUPDATER_SANITIZE=ON || return 1
    step native "native tests under the sanitizers" sanitized_tests
    step native "32-bit smoke: the release update.exe under 32-bit Wine (tools/smoke32.sh)" smoke32
    step native "short fuzz runs (libFuzzer, clang)" bash tools/fuzz.sh 20000 60
    return 0 # a failed test is in the steps' record; only a failed build stops a lane
}

# ---- the Windows lane ----------------------------------------------------------------------------------------
product_build() {
    configure_and_build windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake || return 1
    i686-w64-mingw32-objdump -f build/windows/src/update.exe | grep -q 'file format pei-i386' || {
        echo "update.exe is not a 32-bit PE"
        return 1
    }
}
# One display for the whole run, and a Wine server started inside it: a server left over from another display
# cannot create windows. The first start of a fresh prefix takes a while; wineboot pays for it up front.
windows_tests() { # loader, tree
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        tools/wine-run.sh "$1" wineserver -k >/dev/null 2>&1
        tools/wine-run.sh "$1" wineboot -i >/dev/null 2>&1
        # The display-scale tests set the scale of the shared prefix and put it back; a run killed meanwhile
        # would leave it at 144 or 192 DPI for every later run.
        tools/wine-run.sh "$1" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
        (cd "build/$2" && ctest --output-on-failure)
        status=$?
        tools/wine-run.sh "$1" wineserver -k >/dev/null 2>&1
        exit $status' _ "$1" "$2"
}
release_test() { # loader, tree
    xvfb-run -a -s "-screen 0 1280x800x24" bash tests/release/release_test.sh "build/$2/tests/kq_stub.exe" "$1"
}
# Without a display the demo's own driver presses the button; on Xvfb a stand-in for the person clicks it. A
# window nobody can press would wait forever: each run has 15 minutes.
demo() {
    env -u DISPLAY timeout 900 bash tools/demo.sh --signed build/demo/headless | sed -n '/^== report/,$p'
    local headless=${PIPESTATUS[0]}
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        tests/e2e/click_start.sh &
        clicker=$!
        timeout 900 bash tools/demo.sh --https build/demo/display | sed -n "/^== report/,\$p"
        status=${PIPESTATUS[0]}
        kill $clicker 2>/dev/null
        wait
        exit $status'
    [ $? -eq 0 ] && [ "$headless" -eq 0 ]
}
windows_lane() {
    step windows "windows build (i686, the product)" product_build || return 1
    # Wine runs 32-bit programs only where the kernel does; elsewhere the same sources run the Windows tests as
    # a 64-bit build under 64-bit Wine.
    local tree=windows loader=wine
    if ! bash tools/runs-32bit.sh; then
        tree=windows64 loader=wine64
        step windows "windows build (x86_64, for the tests: this kernel runs no 32-bit programs)" \
            configure_and_build windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake || return 1
    fi
    step windows "windows tests ($tree under $loader)" windows_tests "$loader" "$tree"
    step windows "release command (the product and the x86_64 twin, signed with a certificate made for the run)" \
        release_test "$loader" "$tree"
    step windows "demo (the README's demo command), without a display with a signed list and on one over HTTPS" demo
    return 0
}

# ---- the run -------------------------------------------------------------------------------------------------
lane_logs() {
    for lane in native windows; do
        echo "==================== the $lane lane ($logs/$lane.log)"
        cat "$logs/$lane.log" 2>/dev/null
    done
}
step machine bootstrap bash tools/bootstrap.sh || exit 1
native_lane > "$logs/native.log" 2>&1 &
native_pid=$!
windows_lane > "$logs/windows.log" 2>&1 &
windows_pid=$!
# Stopped (a CI time limit, Ctrl-C), the command stops its lanes too, everything they started with them (the
# process group), and shows what they had done.
trap 'trap - INT TERM HUP; lane_logs; echo "== [$(clock)] stopped"; kill -TERM 0' INT TERM HUP
wait $native_pid
native_ended=$?
wait $windows_pid
windows_ended=$?
trap - INT TERM HUP

lane_logs
echo "==================== step times (the clock at each step's end, minutes and seconds since the start)"
awk -F'\t' '{ printf "%-8s %-9s %4d s  %-6s %s\n", $1, $3, $4, $5, $2 }' "$logs/steps"
echo "== [$(clock)] native lane: $([ $native_ended -eq 0 ] && echo complete || echo 'stopped at a failed build')," \
    "windows lane: $([ $windows_ended -eq 0 ] && echo complete || echo 'stopped at a failed build');" \
    "failed steps: $(awk -F'\t' '$5 == "FAILED" { n++ } END { print n + 0 }' "$logs/steps")"
[ $native_ended -eq 0 ] && [ $windows_ended -eq 0 ] && ! grep -q $'\tFAILED$' "$logs/steps"
