#!/usr/bin/env bash
# SHELL with real programs in a real window: exit codes of hidden and shown waiting
# forms, the terminal window of a shown command (found by its name) while the runtime's
# window neither presents (the cursor stops blinking) nor reads events (a key typed
# meanwhile arrives only afterwards), the interactive shell of an empty command, the
# no-wait forms and their reaping, the full-screen round trip, and a hidden program that
# never ends being ended with the runtime.
source "$(dirname "$0")/lib.sh"
start_xvfb
export SHELL=/bin/sh

program="$BUILD_DIR/tests/program_shell_forms"
[ -x "$program" ] || fail "missing $program"
command -v xterm >/dev/null || fail "xterm is not installed (tools/setup.sh installs it)"
shots=${E2E_KEEP_SHOTS:-$E2E_TMP}

cat >"$E2E_TMP/code" <<'SCRIPT'
#!/bin/sh
exit "$1"
SCRIPT
# Waits (at most a minute) for the script to create the named file, then exits.
cat >"$E2E_TMP/gate" <<'SCRIPT'
#!/bin/sh
echo "waiting for $1"
i=0
while [ ! -e "$(dirname "$0")/$1" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
echo "gate $1 opened"
exit "$2"
SCRIPT
chmod +x "$E2E_TMP/code" "$E2E_TMP/gate"

# Ids of this test's programs still running, by a text of their command lines.
pids_running() {  # text in the command line
  local p
  for p in /proc/[0-9]*; do
    if tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -- "$1" >/dev/null; then
      grep -q '^State:.*Z' "$p/status" 2>/dev/null || echo "${p#/proc/}"
    fi
  done
}
count_running() { pids_running "$1" | wc -l; }
# On a failure nothing is left behind: a runtime still waiting is ended hard (it reads no
# events while it waits), then the gates open and the shells and the endless sleep end.
shell_cleanup() {
  local status=$?
  if [ "$status" != 0 ] && [ -n "${pid:-}" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  touch "$E2E_TMP/go1" "$E2E_TMP/go2" 2>/dev/null || true
  local w p
  for w in $(xdotool search --name '^/bin/sh$' 2>/dev/null || true); do
    p=$(xdotool getwindowpid "$w" 2>/dev/null || true)
    [ -n "$p" ] && kill "$p" 2>/dev/null || true
  done
  for p in $(pids_running 'sleep 987.5'); do kill "$p" 2>/dev/null || true; done
  e2e_cleanup
}
trap shell_cleanup EXIT

e2e_start_window "$program" "$E2E_TMP"
pid=$E2E_PID wid=$E2E_WID

screen="$E2E_TMP/screen.txt"
row() { sed -n "${1}p" "$screen" | sed 's/ *$//'; }
# In full screen the 640 x 400 picture sits 40 pixels down in a 640 x 480 window.
decode_text() {
  local size
  size=$(xwininfo -id "$wid" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
  if [ "$size" != 640x480 ]; then decode_screen "$wid" "$screen" --text; return; fi
  x_retry bash -c 'xwd -silent -id "$1" | convert xwd:- -crop 640x400+0+40 +repage "$2"' _ "$wid" "$E2E_TMP/crop.ppm"
  "$BUILD_DIR/tools/screendecode/screendecode" "$E2E_TMP/crop.ppm" --text >"$screen"
}
# Each wait below has a deadline by the clock, generous for a loaded machine, and ends as
# soon as its condition holds.
expect_row() {  # row, text, what
  local deadline=$((SECONDS + 30))
  while :; do
    find_runtime
    if [ -n "$wid" ]; then decode_text 2>/dev/null || true; fi
    [ "$(row "$1")" = "$2" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.1
  done
  xwd -silent -root | convert xwd:- "$shots/shell_failure.png" 2>/dev/null || true
  fail "$3: row $1 is '$(row "$1")', expected '$2'"
}
# The first visible window whose name matches the pattern, waiting up to 30 seconds.
wait_named() {
  local i w
  for i in $(seq 1 300); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    if [ -n "$w" ]; then echo "$w"; return 0; fi
    sleep 0.1
  done
  return 1
}
# A full-screen switch may give the runtime a new window: it is looked up again by name.
find_runtime() { wid=$(xdotool search --onlyvisible --name '^Untitled$' 2>/dev/null | head -n1 || true); }
window_size() {
  find_runtime
  [ -n "$wid" ] || return 0
  xwininfo -id "$wid" 2>/dev/null | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}
wait_size() {  # wanted size, what
  local deadline=$((SECONDS + 30))
  while :; do
    [ "$(window_size)" = "$1" ] && return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.1
  done
  decode_text 2>/dev/null; cat "$screen" >&2
  fail "$2: the runtime's window is $(window_size), expected $1"
}
# A checksum of the runtime's window picture; empty when the window cannot be read.
picture_sum() {
  local shot
  shot=$(xwd -silent -id "$wid" 2>/dev/null | md5sum) || return 0
  [ "$shot" = "$(md5sum </dev/null)" ] || echo "$shot"
}
# Screenshots taken at a steady rate can alias with the cursor's blink (on a loaded
# machine a screenshot takes long enough for the two periods to meet), so the pauses
# between them vary.
readonly picture_pauses=(0.05 0.12 0.2 0.08 0.27 0.16)
# Waits until the window shows a picture that differs from its first one; false after the
# deadline.
picture_changes() {  # deadline seconds
  local first="" now i=0 deadline=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$deadline" ]; do
    find_runtime
    now=$(picture_sum)
    if [ -n "$now" ]; then
      [ -z "$first" ] && first=$now
      [ "$now" != "$first" ] && return 0
    fi
    sleep "${picture_pauses[$((i++ % ${#picture_pauses[@]}))]}"
  done
  return 1
}
# Waits until the picture has stopped changing (one frame may still come after the loop
# stops), then checks that it stays the same for n screenshots. False if it never rests.
picture_rests() {  # n, deadline seconds
  local settled="" now i deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    settled=$(picture_sum)
    sleep 1
    now=$(picture_sum)
    if [ -n "$settled" ] && [ "$now" = "$settled" ]; then
      for i in $(seq 1 "$1"); do
        sleep "${picture_pauses[$((i % ${#picture_pauses[@]}))]}"
        [ "$(picture_sum)" = "$settled" ] || return 1
      done
      return 0
    fi
  done
  return 1
}

# Without a window manager a new terminal opens at the top-left corner, and the
# runtime's window is centred: they would overlap, and what a terminal uncovers stays
# unpainted while the runtime rests. So the runtime's window moves to the bottom right
# before the first SHELL, and a terminal is moved aside when the runtime's window is
# centred again (after the full-screen switch).
xdotool windowmove "$wid" 380 360
sleep 0.5
xdotool key --window "$wid" g
move_aside() { xdotool windowmove "$1" 0 420 >/dev/null 2>&1 || true; sleep 0.2; }
screen_shot() { x_retry bash -c 'xwd -silent -root | convert xwd:- "$1"' _ "$1"; }

# Shown, waiting: the command's own terminal window appears, named after the command.
term=$(wait_named "gate go1 0\$") || fail "no terminal window named after the shown command"
echo "terminal window $(xdotool getwindowname "$term")"
screen_shot "$shots/shell_shown_waiting.png"
# The runtime's window neither presents (the cursor does not blink) nor reads events
# meanwhile. The loop presents one frame after it stops.
picture_rests 8 30 || fail "the runtime's window kept changing while the shown program ran"
xdotool key --window "$wid" k
sleep 0.3
touch "$E2E_TMP/go1"
expect_row 1 "hidden 0 1 255 255" "hidden exit codes (run before the shown ones)"
expect_row 2 "shown 0 1 255" "shown exit codes"
expect_row 3 "key at return [] later [k]" "events while the program ran"

# An empty command: an interactive shell in a terminal window until it is left.
sh_window=$(wait_named '^/bin/sh$') || fail "no terminal window for the empty command"
sleep 0.5
# xterm ignores sent events; typed keys go through the X test extension to the focus.
xdotool windowfocus "$sh_window"
sleep 0.2
xdotool type --delay 40 "exit 3"
xdotool key Return
expect_row 4 "empty 3" "interactive shell's exit code"

expect_row 5 "no-wait 0 0 0 at once" "no-wait forms"

# Full screen: a window while the shown program runs, full screen again afterwards.
# The 640 x 480 full-screen window must lie wholly on the 1024 x 768 screen to be read.
xdotool windowmove "$wid" 380 0
sleep 0.5
xdotool key --window "$wid" s
wait_size 640x480 "full screen"
expect_row 6 "full screen 1" "full-screen request"
screen_shot "$shots/shell_fullscreen_before.png"
xdotool key --window "$wid" f
term=$(wait_named "gate go2 4\$") || fail "no terminal window for the shown command in full screen"
wait_size 640x400 "while the shown program runs"
move_aside "$term"
screen_shot "$shots/shell_fullscreen_during.png"
touch "$E2E_TMP/go2"
wait_size 640x480 "after the shown program"
expect_row 8 "done" "last step"
screen_shot "$shots/shell_fullscreen_after.png"
expect_row 7 "after full screen 4 mode 1" "full-screen round trip"

# The loop presents again: the cursor blinks.
picture_changes 20 || fail "the runtime's window shows no cursor blink after SHELL"

# No zombies; the hidden program that never ends is still running until the runtime ends.
sleep 0.5
zombies=$(ps -o stat= --ppid "$pid" | grep -c Z || true)
[ "$zombies" = 0 ] || fail "$zombies zombie children of the runtime"
[ "$(count_running 'sleep 987.5')" = 1 ] || fail "the hidden no-wait program is not running"
xdotool key --window "$wid" space
wait_exit "$pid" 30 >"$E2E_TMP/rc"
[ "$(cat "$E2E_TMP/rc")" = 0 ] || { cat "$E2E_TMP/stderr" >&2; fail "exit status $(cat "$E2E_TMP/rc")"; }
endless_sleep_gone() { [ "$(count_running 'sleep 987.5')" = 0 ]; }
wait_until 30 endless_sleep_gone || true
[ "$(count_running 'sleep 987.5')" = 0 ] || fail "the hidden no-wait program outlived the runtime"
echo "shell: exit codes hidden and shown, terminal windows, resting loop, no-wait reaping and full screen as expected"
