#!/usr/bin/env bash
# Makes, once, the Wine prefix in which 32-bit programs run as on 64-bit Windows (WoW64), and prints its path:
# 64-bit Wine makes it here in seconds, and the 32-bit half that its wineboot cannot set up on a kernel without
# 32-bit programs is filled in from Wine's own 32-bit DLLs (what that step would copy). tools/smoke32.sh and the
# 32-bit start-up benchmark run their programs in it, here or in tools/vm32.sh's emulated machine, which sees it
# read-only with a layer in memory over it: every run starts from the same prefix.
set -uo pipefail
prefix=${UPDATER_DEPS:-/opt/updater-deps}/wineprefix-wow64
# Made again when Wine changes: its 32-bit DLLs are copies.
wine=$(/usr/lib/wine/wine64 --version 2>/dev/null)
if [ "$(cat "$prefix/.wow64-ready" 2>/dev/null)" != "$wine" ]; then
    echo "wow64-prefix: making $prefix (once)" >&2
    rm -rf "$prefix"
    WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=zh_CN.UTF-8 \
        bash -c '/usr/lib/wine/wine64 wineboot -i
            # A player with the browser runtime: the window opens without asking to install it first.
            /usr/lib/wine/wine64 reg add "HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" \
                /v pv /t REG_SZ /d 120.0.2210.91 /f
            /usr/lib/wine/wineserver64 -w' >/dev/null 2>&1
    grep -q EdgeUpdate "$prefix/user.reg" 2>/dev/null || { echo "wow64-prefix: 64-bit Wine could not make $prefix" >&2; exit 1; }
    cp /usr/lib/i386-linux-gnu/wine/i386-windows/* "$prefix/drive_c/windows/syswow64/" ||
        { echo "wow64-prefix: no 32-bit Wine DLLs (Debian's wine32:i386)" >&2; exit 1; }
    echo "$wine" > "$prefix/.wow64-ready"
fi
echo "$prefix"
