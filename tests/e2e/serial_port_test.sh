#!/usr/bin/env bash
# Serial ports in a real window: a translated program talks over COM1:, which a socat pty
# pair stands in for; the test plays the machine at the other end of the cable and reads
# the program's results off the screen. Then a bad option string and a missing device
# show their error dialogs.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

SHOTS="${E2E_SHOT_DIR:-$BUILD_DIR/e2e-shots}"
mkdir -p "$SHOTS"

unset SDL_VIDEODRIVER
start_xvfb

dialog_text() {
  xprop -id "$1" _BASIC_DIALOG_TEXT | sed -n 's/^_BASIC_DIALOG_TEXT([A-Z0-9_]*) = "\(.*\)"$/\1/p'
}

expect_dialog() {  # caption, text
  local wid text
  wid=$(wait_window "$1" 15) || fail "dialog '$1' did not appear"
  text=$(dialog_text "$wid")
  [ "$text" = "$2" ] || fail "dialog '$1' shows '$text', expected '$2'"
  echo "$wid"
}

# Waits until the decoded screen holds a line, and keeps it in $E2E_TMP/screen.txt.
wait_screen_line() {  # window id, line, timeout seconds
  local i
  for i in $(seq 1 $(($3 * 5))); do
    decode_screen "$1" "$E2E_TMP/screen.txt" --text
    grep -qx "$2 *" "$E2E_TMP/screen.txt" && return 0
    sleep 0.2
  done
  fail "screen never showed '$2' (windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr "\n" "|")): $(sed -n '1,12p' "$E2E_TMP/screen.txt")"
}

# 1. The conversation. socat joins two ptys; COM1: is one, the test holds the other.
echo "-- conversation" >&2
e2e_start --stderr "$E2E_TMP/socat.stderr" socat pty,raw,echo=0,link="$E2E_TMP/com1" pty,raw,echo=0,link="$E2E_TMP/far"
for i in $(seq 1 100); do [ -e "$E2E_TMP/com1" ] && [ -e "$E2E_TMP/far" ] && break; sleep 0.05; done
[ -e "$E2E_TMP/far" ] || fail "socat made no pty pair"

# The far end, in python: read what the program sends, check it, answer.
python3 - "$E2E_TMP/far" "$E2E_TMP/far.log" <<'PY' &
import os, sys, termios, tty, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd, termios.TCSANOW)  # TCSAFLUSH would drop what the program already sent
def take(n, limit=30):
    got, end = b"", time.time() + limit
    while len(got) < n and time.time() < end:
        got += os.read(fd, n - len(got))
    return got
got = take(18 + 4)
open(sys.argv[2], "w").write(got.hex())
if got == b"HELLO FROM BASIC\r\n\x01\x02\x03\x04":
    os.write(fd, b"PING LINE\r\nWXYZABCDExyz")
time.sleep(30)
PY
E2E_PIDS+=($!)

e2e_start_window env BASIC_COM1="$E2E_TMP/com1" "$BUILD_DIR/tests/program_serial_echo"
pid=$E2E_PID main=$E2E_WID
wait_screen_line "$main" "DONE" 30
[ "$(cat "$E2E_TMP/far.log")" = "$(printf 'HELLO FROM BASIC\r\n\x01\x02\x03\x04' | od -An -tx1 | tr -d ' \n')" ] \
  || fail "the far end received $(cat "$E2E_TMP/far.log")"
for line in "LINE: PING LINE" "GOT: 5A595857" "CHARS: ABCDE" "LOC: 3" "DONE"; do
  grep -qx "$line *" "$E2E_TMP/screen.txt" || fail "no '$line' on the screen: $(sed -n '1,8p' "$E2E_TMP/screen.txt")"
done
screenshot "$main" "$SHOTS/serial_conversation.png"
close_window "$main"
wait_exit "$pid" 20 >"$E2E_TMP/status"
[ "$(cat "$E2E_TMP/status")" = 0 ] || fail "conversation: exit status $(cat "$E2E_TMP/status")"

# 2. A bad option string is "Bad file name"; Yes goes on to a port whose device does
# not exist, "Device unavailable"; Yes again runs on to the end.
echo "-- errors" >&2
e2e_start env BASIC_COM9="$E2E_TMP/no-such-device" "$BUILD_DIR/tests/program_serial_bad_options"
pid=$E2E_PID
wid=$(expect_dialog "Unhandled Error #64" "Line:110\\nBad file name\\nContinue?")
screenshot "$wid" "$SHOTS/serial_bad_options_dialog.png"
xdotool key --window "$wid" y
wid=$(expect_dialog "Unhandled Error #68" "Line:120\\nDevice unavailable\\nContinue?")
xdotool key --window "$wid" y
main=$(wait_window "Untitled" 10) || fail "program window missing after the dialogs"
wait_screen_line "$main" "after the opens" 10
close_window "$main"
wait_exit "$pid" 20 >"$E2E_TMP/status"
[ "$(cat "$E2E_TMP/status")" = 0 ] || fail "errors: exit status $(cat "$E2E_TMP/status")"

echo "PASS"
