#!/usr/bin/env bash
# The delta patch benchmark: patches made by the publisher and applied natively as the updater applies them, for a
# game's packed data (a synthetic pak of 256 MiB and its next version) and for update.exe itself (the stripped i686
# product of the current commit and of an older one), beside zstd --patch-from and md5sum in the same run.
# Usage: tools/bench-delta.sh [level...]      levels to measure (default: the publisher's)
# BENCH_NATIVE_TREE chooses the native tree that builds delta_bench (default build/native); BENCH_DELTA_OLD the
# older commit (default 2696328); BENCH_DELTA_TREES the product trees' prefix (default build/h1-bench: -new and
# -old, kept and built again only where their sources changed), beside worktrees of both commits in /tmp.
# The pak pair is made in a fresh temporary folder and removed at the end.
set -euo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
cd "$root"
native=${BENCH_NATIVE_TREE:-build/native}
old_commit=${BENCH_DELTA_OLD:-2696328}
trees=${BENCH_DELTA_TREES:-build/h1-bench}
work=$(mktemp -d /tmp/bench-delta.XXXXXX)
trap 'rm -rf "$work"' EXIT

quietly() { # runs a command, showing its output only when it fails
    "$@" > "$work/step.log" 2>&1 || { cat "$work/step.log" >&2; exit 1; }
}

# product <tree> <commit>: update.exe as tools/release.sh builds it (i686, RelWithDebInfo, no tests), from a
# worktree of the commit, stripped as a release strips it; prints the stripped program's path.
product() {
    local tree=$root/$1 commit source
    commit=$(git rev-parse "$2^{commit}")
    source=/tmp/updater-bench-delta-$(basename "$1")
    git worktree prune
    if [ -d "$source" ]; then
        quietly git -C "$source" checkout -q --detach "$commit"
    else
        quietly git worktree add -q --detach "$source" "$commit"
    fi
    quietly cmake -S "$source" -B "$tree" -G Ninja --no-warn-unused-cli \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_TESTS=OFF \
        -DUPDATE_SERVER_BASE=https://updates.example.com -DUPDATE_PUBLIC_KEY=
    quietly cmake --build "$tree" --target update
    quietly i686-w64-mingw32-objcopy --only-keep-debug "$tree/src/update.exe" "$tree/update.exe.debug"
    quietly i686-w64-mingw32-objcopy --strip-all --add-gnu-debuglink="$tree/update.exe.debug" "$tree/src/update.exe" \
        "$tree/update-stripped.exe"
    echo "$tree/update-stripped.exe"
}

echo "== building delta_bench in $native, update.exe of $old_commit and of HEAD in $trees-old and $trees-new"
quietly cmake -S . -B "$native" -G Ninja
quietly cmake --build "$native" --target delta_bench
old_exe=$(product "$trees-old" "$old_commit")
new_exe=$(product "$trees-new" HEAD)

echo "== making the pak pair in $work"
"$native/bench/delta_bench" pak "$work"
echo
"$native/bench/delta_bench" pair "pak (256 MiB: 3 % of the entries replaced, 1 % inserted, 4 removed)" \
    "$work/earlier.pak" "$work/new.pak" "$work" "$@"
echo
"$native/bench/delta_bench" pair "update.exe (i686, stripped: $old_commit to $(git rev-parse --short HEAD))" \
    "$old_exe" "$new_exe" "$work" "$@"
echo
echo "Patch sizes against the new file; seconds of the whole process; peak: its largest resident memory. Ours"
echo "applies as the updater does (ApplyDelta, natively), zstd's command line at the same level with --long set"
echo "for the pair's larger file; md5sum reads the new file once, for the disk cache's reading speed. For a file"
echo "of a few MiB the apply's seconds are mostly the process's own start."
