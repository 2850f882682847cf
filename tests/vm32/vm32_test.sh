#!/usr/bin/env bash
# tools/vm32.sh as the 32-bit smoke relies on it: a 32-bit program runs in the guest though not here, the
# project's folder is shared writable, the command's output and exit code come back, and a guest that runs out
# of time or cannot boot ends with its own exit code and a message that says so.
set -uo pipefail
root=$(cd -P "$(dirname "$0")/../.." && pwd)
cd "$root"
out=$(mkdir -p build && mktemp -d "$root/build/vm32-test.XXXXXX") || exit 1
trap 'rm -rf "$out"' EXIT
failures=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "ok      $what"; else echo "FAILED  $what"; failures=$((failures + 1)); fi
}

# Wine's 32-bit loader is a 32-bit program: it prints its version only where 32-bit programs run.
bash tools/vm32.sh "/usr/lib/wine/wine --version; echo written in the guest > '$out/file'; exit 7" > "$out/run" 2>&1
check "the command's exit code" test $? -eq 7
check "a 32-bit program ran" grep -q '^wine-' "$out/run"
check "a file written to the shared folder" grep -qx 'written in the guest' "$out/file"

VM32_TIMEOUT=20 bash tools/vm32.sh 'sleep 600' > "$out/run" 2>&1
check "out of time: exit code 124" test $? -eq 124
check "out of time: said so" grep -q 'time limit of 20 s reached' "$out/run"

# Too little memory for the kernel: it panics before the command.
VM32_MEM=80M bash tools/vm32.sh 'exit 0' > "$out/run" 2>&1
check "no boot: exit code 125" test $? -eq 125
check "no boot: said so" grep -q 'the guest did not boot' "$out/run"

echo "== vm32: $([ $failures -eq 0 ] && echo passed || echo "FAILED ($failures)")"
[ $failures -eq 0 ]
