#!/usr/bin/env bash
# The real tray path on a real X server: Brackenfold started beside a tray
# host puts its icon into the tray, and a click on the icon opens the panel
# right beside it. Skips (77) where the X server or the tools are missing.
#
#   tray_click_test.sh PATH/TO/Brackenfold
set -euo pipefail

app=$1
for tool in Xvfb trayer xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
pids=()
stop_all() {
  # The app first, then the tray host, then the X server under them.
  local i tries
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    for ((tries = 50; tries > 0; tries--)); do
      kill -0 "${pids[i]}" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 1' TERM INT HUP

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    echo "--- $(basename "$log")" >&2
    tail -n 20 "$log" >&2
  done
  exit 1
}

# Asks again every 0.1 s, for at most 15 s.
within() {
  local tries=150
  until "$@"; do
    ((--tries)) || return 1
    sleep 0.1
  done
}

# X= Y= WIDTH= HEIGHT= of a window, as shell assignments.
geometry() { xdotool getwindowgeometry --shell "$1"; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
display_written() { [ -s "$work/display" ]; }
within display_written || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 32 \
  >"$work/trayer.log" 2>&1 &
pids+=($!)
# The first visible window of CLASS for which PREDICATE holds, its geometry
# in X, Y, WIDTH and HEIGHT, into `found`.
found=""
first_window() {
  local class=$1 predicate=$2 window
  for window in $(xdotool search --onlyvisible --class "$class" 2>/dev/null); do
    eval "$(geometry "$window")"
    if "$predicate"; then
      found=$window
      return 0
    fi
  done
  return 1
}
is_panel() { [ "$HEIGHT" -eq 32 ]; }
within first_window trayer is_panel || fail "the tray host shows no panel"
panel=$found
eval "$(geometry "$panel")"
panel_x=$X panel_y=$Y panel_w=$WIDTH panel_h=$HEIGHT

mkdir -m 0700 "$work/runtime"
# No session bus: the icon must go to the X11 tray host, not to a bus watcher.
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" \
  BRACKENFOLD_SHARED_DIR="$work/shared" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$app" >"$work/app.log" 2>&1 &
pids+=($!)

# The icon: a window of the app's inside the tray host's panel.
in_panel() {
  [ "$X" -ge "$panel_x" ] && [ "$Y" -ge "$panel_y" ] && [ $((X + WIDTH)) -le $((panel_x + panel_w)) ] &&
    [ $((Y + HEIGHT)) -le $((panel_y + panel_h)) ]
}
within first_window Brackenfold in_panel || fail "no Brackenfold icon appeared in the tray"
icon=$found
eval "$(geometry "$icon")"
icon_x=$X icon_y=$Y icon_w=$WIDTH icon_h=$HEIGHT
echo "icon at ${icon_x},${icon_y} ${icon_w}x${icon_h}"

before=$(xdotool search --onlyvisible --class Brackenfold | sort)
xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) click 1

popup=""
find_popup() {
  popup=$(comm -13 <(echo "$before") <(xdotool search --onlyvisible --class Brackenfold | sort) | head -n 1)
  [ -n "$popup" ]
}
within find_popup || fail "clicking the icon opened no panel"
eval "$(geometry "$popup")"
echo "panel at ${X},${Y} ${WIDTH}x${HEIGHT}"

# Beside the icon: no more than 8 pixels from it either way, and whole on the screen.
gap_x=$((X > icon_x + icon_w ? X - icon_x - icon_w : (icon_x > X + WIDTH ? icon_x - X - WIDTH : 0)))
gap_y=$((Y > icon_y + icon_h ? Y - icon_y - icon_h : (icon_y > Y + HEIGHT ? icon_y - Y - HEIGHT : 0)))
[ "$gap_x" -le 8 ] && [ "$gap_y" -le 8 ] || fail "the panel opened ${gap_x}/${gap_y} pixels away from the icon"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 1024 ] ||
  fail "the panel reaches past the screen"
[ "$WIDTH" -ge 200 ] || fail "the panel is ${WIDTH} wide, not a panel"
echo "PASS"
