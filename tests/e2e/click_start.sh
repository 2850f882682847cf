#!/usr/bin/env bash
# Stands in for the person at the display when the test command runs the demo on one: waits for the update
# window, then clicks where the start button appears (the 480x180 window's layout puts its centre 444 px right
# of and 49 px below the window's corner) once a second until the window is gone. A click before the button is
# shown lands on the window's body and does nothing. It waits as long as the process that started it runs: the
# demo builds and may wait for the test ports first (whoever starts it ends it when the demo has ended).
window=
while [ -z "$window" ] && kill -0 "$PPID" 2>/dev/null; do
    window=$(xdotool search --name '在线更新系统' 2>/dev/null | head -n 1)
    sleep 0.1
done
[ -n "$window" ] || { echo "click_start: the update window did not appear"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
while xdotool getwindowname "$window" >/dev/null 2>&1; do
    xdotool mousemove $((X + 444)) $((Y + 49)) click 1
    sleep 1
done
