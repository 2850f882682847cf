#!/usr/bin/env bash
# Runs a Windows program under Wine: a private prefix per loader, no Wine chatter, code page 936.
# Usage: wine-run.sh wine|wine64 PROGRAM [ARGS...]
loader=${1:?loader}
shift
deps=${UPDATER_DEPS:-/opt/updater-deps}
export WINEPREFIX=${UPDATER_WINEPREFIX:-$deps/wineprefix-$loader}
[ "$loader" = wine ] && export WINEARCH=win32
export WINEDEBUG=-all
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
# No Mono or Gecko installer prompts: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$1" = wineserver ]; then
    shift
    [ "$loader" = wine64 ] && exec /usr/lib/wine/wineserver64 "$@"
    exec /usr/lib/wine/wineserver32 "$@"
fi
[ "$loader" = wine64 ] && exec /usr/lib/wine/wine64 "$@"
exec wine "$@"
