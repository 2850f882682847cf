#!/usr/bin/env bash
# Runs a command with a small file system of its own mounted on a folder (a size-limited tmpfs), for the tests of
# a disk that fills up; natively and under Wine alike, as Wine sees the folder's volume as it is. Where nothing
# can be mounted (not root, no permission) the command runs without it, and those tests skip.
# Usage: with-small-volume.sh <folder> <KiB> <command> [arguments...]
folder=${1:?folder} kib=${2:?KiB}
shift 2
mkdir -p "$folder"
if mount -t tmpfs -o "size=${kib}k" tmpfs "$folder" 2>/dev/null; then
    trap 'umount -l "$folder"' EXIT # also when the run is killed or times out
else
    echo "with-small-volume: no volume could be mounted on $folder; the tests that need one skip" >&2
fi
"$@"
