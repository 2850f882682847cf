#!/usr/bin/env bash
# The project's test command: makes the machine ready, builds both trees and runs every test in both.
# Exits non-zero when anything fails.
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
cd "$root"

# Each step says when it starts, in minutes and seconds since the command began, so that a slow step shows.
step() { echo "== [$((SECONDS / 60))m$(printf %02d $((SECONDS % 60)))s] $*"; }
configure_and_build() { # $1 = tree, then extra cmake arguments
    local tree=$1
    shift
    cmake -S . -B "build/$tree" -G Ninja "$@" >/dev/null && cmake --build "build/$tree"
}

step bootstrap
bash tools/bootstrap.sh || exit 1

step "native build"
configure_and_build native || exit 1
step "native build with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build native-sanitize -DUPDATER_SANITIZE=ON || exit 1
step "windows build (i686, the product)"
configure_and_build windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake || exit 1
i686-w64-mingw32-objdump -f build/windows/src/update.exe | grep -q 'file format pei-i386' || {
    echo "update.exe is not a 32-bit PE"
    exit 1
}

# Wine runs 32-bit programs only where the kernel does; elsewhere the same sources run the Windows tests as a
# 64-bit build under 64-bit Wine.
if bash tools/runs-32bit.sh; then
    wintree=windows loader=wine
else
    step "windows build (x86_64, for the tests: this kernel runs no 32-bit programs)"
    configure_and_build windows64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake || exit 1
    wintree=windows64 loader=wine64
fi

step "native tests"
(cd build/native && ctest --output-on-failure)
native=$?
step "docs: runnable examples"
# Every block marked `sh runnable` in README.md and docs/, against the native tree's programs; then the check's
# own test on its fixture pages.
bash tools/check-docs.sh build/native && bash tests/docs/check_docs_test.sh build/native
documented=$?
step "native tests under the sanitizers"
(cd build/native-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure)
sanitized=$?

step "windows tests ($wintree under $loader)"
# One display for the whole run, and a Wine server started inside it: a server left over from another display
# cannot create windows. The first start of a fresh prefix takes a while; wineboot pays for it up front.
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    tools/wine-run.sh "$1" wineserver -k >/dev/null 2>&1
    tools/wine-run.sh "$1" wineboot -i >/dev/null 2>&1
    # The display-scale tests set the scale of the shared prefix and put it back; a run killed meanwhile would
    # leave it at 144 or 192 DPI for every later run.
    tools/wine-run.sh "$1" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
    (cd "build/$2" && ctest --output-on-failure)
    status=$?
    tools/wine-run.sh "$1" wineserver -k >/dev/null 2>&1
    exit $status' _ "$loader" "$wintree"
windows=$?

step "release command (the product and the x86_64 twin, signed with a certificate made for the run)"
xvfb-run -a -s "-screen 0 1280x800x24" bash tests/release/release_test.sh "build/$wintree/tests/kq_stub.exe" "$loader"
released=$?

step "demo (the README's demo command), without a display with a signed list and on one over HTTPS"
# Without a display the demo's own driver presses the button; on Xvfb a stand-in for the person clicks it.
env -u DISPLAY bash tools/demo.sh --signed build/demo/headless | sed -n '/^== report/,$p'
demo_headless=${PIPESTATUS[0]}
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    tests/e2e/click_start.sh &
    bash tools/demo.sh --https build/demo/display | sed -n "/^== report/,\$p"
    status=${PIPESTATUS[0]}
    wait
    exit $status'
demo_display=$?
demoed=$((demo_headless || demo_display))

# The product itself under 32-bit Wine: on this machine where its kernel runs 32-bit programs, elsewhere in an
# emulated machine whose kernel does (tools/vm32.sh).
step "32-bit smoke: the release update.exe under 32-bit Wine (tools/smoke32.sh)"
if bash tools/runs-32bit.sh; then
    bash tools/smoke32.sh build/smoke32
else
    bash tests/vm32/vm32_test.sh && bash tools/smoke32.sh build/smoke32
fi
smoked=$?

step "short fuzz runs (libFuzzer, clang)"
bash tools/fuzz.sh 20000 60
fuzzed=$?

result() { [ "$1" -eq 0 ] && echo passed || echo FAILED; }
step "native tests: $(result $native), docs: $(result $documented), sanitized: $(result $sanitized)," \
    "fuzzing: $(result $fuzzed)," \
    "windows tests: $(result $windows), release: $(result $released), demo: $(result $demoed)," \
    "32-bit smoke: $(result $smoked)"
[ $native -eq 0 ] && [ $documented -eq 0 ] && [ $sanitized -eq 0 ] && [ $fuzzed -eq 0 ] && [ $windows -eq 0 ] &&
    [ $released -eq 0 ] && [ $demoed -eq 0 ] && [ $smoked -eq 0 ]
