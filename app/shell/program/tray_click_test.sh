#!/usr/bin/env bash
# The real tray path on a real X server: Brackenfold started beside a tray
# host puts its icon into the tray, and a click on the icon opens the panel
# right beside it; a click in the window closes the panel again, and so does
# Escape. With the window closed, the tray menu's "Check for Updates…" shows
# its answer, and its Quit ends the app. Skips (77) where the X server or the
# tools are missing; in CI (CI=true), where scripts/setup has installed them,
# their absence fails the test instead of hiding it.
#
#   tray_click_test.sh PATH/TO/Brackenfold
set -euo pipefail

app=$1
for tool in Xvfb trayer xdotool; do
  if ! command -v "$tool" >/dev/null; then
    if [ "${CI:-}" = true ]; then
      echo "FAIL: CI=true: this test must run here, but $tool is not installed (scripts/setup installs it)"
      exit 1
    fi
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

# Asks again every 0.1 s, for at most 15 s (or the seconds given).
within() { within_seconds 15 "$@"; }
within_seconds() {
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    ((--tries)) || return 1
    sleep 0.1
  done
}

# Asks the window to close the way a window manager does (WM_DELETE_WINDOW).
close_window() {
  python3 - "$1" <<'PY'
import ctypes, sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


display = x11.XOpenDisplay(None)
window = int(sys.argv[1])
event = ClientMessage(type=33, window=window, format=32,
                      message_type=x11.XInternAtom(display, b"WM_PROTOCOLS", 0))
event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x11.XFlush(display)
x11.XCloseDisplay(display)
PY
}

# The app's visible windows, sorted. xdotool gives up on a whole search
# when a window goes while it looks (a menu closing, a panel hiding), so a
# failed search is asked again.
app_windows() {
  local listed tries=20
  until listed=$(xdotool search --onlyvisible --class Brackenfold 2>/dev/null); do
    ((--tries)) || break
    sleep 0.05
  done
  echo "$listed" | sort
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

# The main window, which the app opens at start, maybe after its icon: the
# panel is told apart from it as the window a click on the icon adds.
is_main() { [ "$WIDTH" -ge 600 ]; }
within first_window Brackenfold is_main || fail "the main window is not shown"
main=$found

before=$(app_windows)
xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) click 1

popup=""
find_popup() {
  popup=$(comm -13 <(echo "$before") <(app_windows) | head -n 1)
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

# A click in the window: the panel loses focus and closes, as tray panels do.
eval "$(geometry "$main")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
panel_gone() { ! app_windows | grep -qx "$popup"; }
within panel_gone || fail "the panel stayed open after a click in the window"

# Open again, the panel closes on Escape, as a menu does.
before=$(app_windows)
xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) click 1
within find_popup || fail "clicking the icon again opened no panel"
xdotool key Escape
within panel_gone || fail "the panel stayed open after Escape"

# The window closed as a window manager closes it: the app lives on in the tray.
close_window "$main"
main_gone() { ! app_windows | grep -qx "$main"; }
within main_gone || fail "the main window did not close"

# The tray menu: Open, Check for Updates…, Quit. The answer comes in a window of its own.
# Right-clicks the icon and waits for the menu to open. With no window
# manager, a click while a new window is still being mapped and given the
# focus can be lost on the way to the icon: a person clicks again, and so
# does this, three times at most.
open_tray_menu() {
  local attempt
  before=$(app_windows)
  for attempt in 1 2 3; do
    xdotool mousemove $((icon_x + icon_w / 2)) $((icon_y + icon_h / 2)) click 3
    within_seconds 5 find_popup && return 0
  done
  fail "right-clicking the icon opened no menu"
}
open_tray_menu
xdotool key Down Down Return
answer_shown() { xdotool search --onlyvisible --name '^Check for Updates$' >/dev/null; }
within answer_shown || fail "Check for Updates… showed no answer with the window closed"

app_pid=${pids[${#pids[@]} - 1]}
open_tray_menu
xdotool key Down Down Down Return
app_gone() { ! kill -0 "$app_pid" 2>/dev/null; }
within app_gone || fail "the tray menu's Quit did not end the app"
echo "PASS"
