#!/usr/bin/env bash
# Tests tools/check-docs.sh on the fixture pages beside this file: a page that passes, and one whose failing block
# fails the check, named by page and line with its output. Usage: check_docs_test.sh [<native build tree>]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tree=${1:-$root/build/native}
failures=0
expect() { # $1 = what, then the test
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

output=$(bash "$root/tools/check-docs.sh" "$tree" "$here/passing.md" 2>&1)
status=$?
expect "a passing page passes, its blocks sharing one folder" test $status -eq 0
expect "a passing page's count" grep -qx 'docs: 2 passed, 0 failed' <<<"$output"

output=$(bash "$root/tools/check-docs.sh" "$tree" "$here/failing.md" 2>&1)
status=$?
expect "a failing block fails the check" test $status -ne 0
expect "the failing block is named by page and line" grep -q 'failing.md:7: runnable example failed (exit 1)' <<<"$output"
expect "the failing block's output is shown" grep -q '    the output of the failing block' <<<"$output"
expect "the block stops at its first failing command" test "$(grep -c 'never printed' <<<"$output")" -eq 0
expect "the rest of the page is skipped" grep -qx 'docs: 1 passed, 1 failed' <<<"$output"
[ $failures -eq 0 ]
