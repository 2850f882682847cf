#!/usr/bin/env bash
# Exits 0 when this machine's kernel runs 32-bit x86 programs itself, so that 32-bit Wine runs at full speed.
# A binfmt entry that hands them to a user-mode emulator does not count:
# the whole Windows suite would crawl under it.
# UPDATER_NO_32BIT=1 says no all the same: the path of machines whose kernel runs none, tried on one that does.
[ "${UPDATER_NO_32BIT:-0}" = 1 ] && exit 1
/usr/lib/wine/wine --version >/dev/null 2>&1 || exit 1
for entry in /proc/sys/fs/binfmt_misc/*; do
    [ -f "$entry" ] && grep -q '^enabled' "$entry" 2>/dev/null &&
        grep -q '^magic 7f454c4601010100000000000000000002000300' "$entry" && exit 1
done
exit 0
