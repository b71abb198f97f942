#!/usr/bin/env bash
# The lock-key and modifier states the runtime reads from the desktop follow the keyboard.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Waits until the program's top row reads exactly the expected text.
expect_row() {  # window id, text
  local i row=""
  for i in $(seq 1 40); do
    decode_screen "$1" "$E2E_TMP/screen.txt" --text
    row=$(head -n1 "$E2E_TMP/screen.txt" | sed 's/ *$//')
    [ "$row" = "$2" ] && return 0
    sleep 0.1
  done
  fail "top row reads '$row', expected '$2'"
}

unset SDL_VIDEODRIVER
# Software presentation: no GL driver threads in the process (sanitizer builds stay quiet).
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
start_xvfb
e2e_start_window "$BUILD_DIR/tests/program_lock_keys"
pid=$E2E_PID wid=$E2E_WID

expect_row "$wid" "caps=0 num=0 scroll=0 shift=0"
xdotool key Caps_Lock
expect_row "$wid" "caps=1 num=0 scroll=0 shift=0"
xdotool key Num_Lock
expect_row "$wid" "caps=1 num=1 scroll=0 shift=0"
xdotool keydown Shift_L
expect_row "$wid" "caps=1 num=1 scroll=0 shift=1"
xdotool keyup Shift_L
xdotool key Caps_Lock
expect_row "$wid" "caps=0 num=1 scroll=0 shift=0"

# A lock changed while another window has the keyboard: no key event reaches the program,
# and the runtime's flag byte follows the desktop's indicators all the same.
expect_flags() {  # window id, text
  local i row=""
  for i in $(seq 1 40); do
    decode_screen "$1" "$E2E_TMP/screen.txt" --text
    row=$(sed -n 2p "$E2E_TMP/screen.txt" | sed 's/ *$//')
    [ "$row" = "$2" ] && return 0
    sleep 0.1
  done
  fail "second row reads '$row', expected '$2'"
}
expect_flags "$wid" "flags caps=0 num=1 scroll=0"
e2e_start --stderr /dev/null xlogo -geometry 100x100+700+500
other=$(wait_window xlogo 15) || fail "the other window did not appear"
x_retry xdotool windowfocus --sync "$other"
xdotool key Caps_Lock
expect_row "$wid" "caps=1 num=1 scroll=0 shift=0"
expect_flags "$wid" "flags caps=1 num=1 scroll=0"
xdotool key Num_Lock
expect_flags "$wid" "flags caps=1 num=0 scroll=0"
xdotool key Caps_Lock
expect_flags "$wid" "flags caps=0 num=0 scroll=0"

close_window "$wid"
wait_exit "$pid" 20 >"$E2E_TMP/status"
[ "$(cat "$E2E_TMP/status")" = 0 ] || fail "exit status $(cat "$E2E_TMP/status") after closing the window"
echo "PASS"
