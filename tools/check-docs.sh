#!/usr/bin/env bash
# Runs the docs' runnable examples, so that a command the docs show is one that works as written.
#
# Usage: tools/check-docs.sh [<build tree>] [<page.md>...]
#   <build tree>  the native tree whose programs the examples run (default build/native); its update-publish,
#                 update-handoff and update come first on PATH
#   <page.md>     the pages to check (default README.md and docs/*.md)
#
# A runnable example is a fenced block whose info string is `sh runnable`. All runnable blocks of one page run in
# order, each with `bash -euo pipefail`, in one fresh temp folder for that page: a block may use what an earlier
# block of its page left there. The folder holds `tools`, a link to this tree's tools/, so that a command written
# from the source tree's top (bash tools/release.sh --help) runs as written. A block that fails is named by page
# and line with its output, and the rest of its page is skipped. Keep blocks fast, on 127.0.0.1 only, and any
# fixed port under `bash tools/port-lock.sh`. Exit code 0 when every block passed, 1 otherwise.
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
tree=$root/build/native
if [ $# -gt 0 ] && [[ $1 != *.md ]]; then
    tree=$1
    shift
fi
[ -d "$tree" ] || { echo "check-docs: no build tree $tree" >&2; exit 1; }
tree=$(cd "$tree" && pwd)
[ -x "$tree/publisher/update-publish" ] || { echo "check-docs: $tree has no publisher/update-publish; build it first" >&2; exit 1; }
if [ $# -gt 0 ]; then
    pages=("$@")
    for page in "${pages[@]}"; do
        [ -f "$page" ] || { echo "check-docs: no page $page" >&2; exit 1; }
    done
else
    pages=("$root/README.md" "$root"/docs/*.md)
fi
export PATH="$tree/publisher:$tree/handoff:$tree/src:$PATH"
# Per block: a time limit well above what a block may take, so that a hung one fails instead of stalling CI.
limit=${CHECK_DOCS_TIMEOUT:-120}

# Writes each runnable block of a page into <folder>/<n>.sh and prints "<n> <line of its opening fence>".
extract_blocks() { # $1 = page, $2 = folder
    awk -v out="$2" '
        !inside && /^```sh runnable[ \t]*$/ { inside = 1; n++; file = out "/" n ".sh"; printf "" > file;
                                             print n, NR; next }
        inside && /^```[ \t]*$/ { inside = 0; close(file); next }
        inside { print >> file }
    ' "$1"
}

passed=0 failed=0
for page in "${pages[@]}"; do
    name=${page#"$root"/}
    work=$(mktemp -d /tmp/check-docs.XXXXXX)
    blocks=$(mktemp -d /tmp/check-docs-blocks.XXXXXX)
    ln -s "$root/tools" "$work/tools"
    while read -r n line; do
        [ -n "$n" ] || continue
        output=$(cd "$work" && timeout "$limit" bash -euo pipefail "$blocks/$n.sh" 2>&1)
        status=$?
        if [ $status -eq 0 ]; then
            passed=$((passed + 1))
            continue
        fi
        failed=$((failed + 1))
        echo "$name:$line: runnable example failed (exit $status); the rest of the page is skipped. Its output:"
        printf '%s\n' "$output" | sed 's/^/    /'
        break
    done < <(extract_blocks "$page" "$blocks")
    rm -rf "$work" "$blocks"
done
echo "docs: $passed passed, $failed failed"
[ $failed -eq 0 ]
