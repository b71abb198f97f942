#!/usr/bin/env bash
# Keyboard layouts in the real window, without any input-method server: German and
# French letters typed into INPUT show as their code page 437 characters, the euro sign
# arrives as a wide character outside the line, and dead keys compose as the runtime's
# table says (a dead key then a space, a letter it does not take, and two in a row).
# A second run names an input-method server that does not exist and still types.
source "$(dirname "$0")/lib.sh"
unset SDL_VIDEODRIVER XMODIFIERS
start_xvfb

program="$BUILD_DIR/tests/program_ime_input"
[ -x "$program" ] || fail "missing $program"

screen="$E2E_TMP/screen.txt"

# Last decoded row starting with the prefix, trailing blanks removed.
last_row() { grep "^$1" "$screen" | tail -n1 | sed 's/ *$//'; }

# The INPUT line the last "Codes=" row reports on: the row just above it.
echo_row() {
  awk '/^Codes=/ { line = previous } { previous = $0 } END { print line }' "$screen" | sed 's/ *$//'
}

# Waits until the echoed line of the last round reads exactly the text.
expect_echo() {  # text, what
  local i
  for i in $(seq 1 50); do
    decode_screen "$wid" "$screen" --text
    [ "$(echo_row)" = "$1" ] && return 0
    sleep 0.1
  done
  fail "$2: the line reads '$(echo_row)', expected '$1'"
}

# Waits until the last row with the prefix reads exactly the text.
expect_last() {  # prefix, text, what
  local i
  for i in $(seq 1 50); do
    decode_screen "$wid" "$screen" --text
    [ "$(last_row "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  cat "$screen" >&2
  fail "$3: last '$1' row is '$(last_row "$1")', expected '$2'"
}

# The key presses of the last round (the program leaves out keys that type nothing).
key_list() { last_row "Keys=" | sed 's/^Keys=//'; }

# The layout is set before each program starts and not changed under it (switching
# layouts under a running SDL window now and then costs the window its X connection,
# with or without this runtime's keyboard code). An idle client keeps the server from
# resetting the layout between programs.
e2e_start --stdout /dev/null --stderr /dev/null xprop -spy -root
use_layout() {
  local i
  for i in 1 2 3 4 5; do
    setxkbmap "$1"
    setxkbmap -query | grep "^layout: *$1\$" >/dev/null && return 0
    sleep 0.2
  done
  fail "keyboard layout $1 not taken"
}

keys() { xdotool key --window "$wid" --delay 40 "$@"; }
typed() { xdotool type --window "$wid" --delay 40 -- "$1"; }

start_program() {
  e2e_start "$program"
  pid=$E2E_PID
  # On a failure the program goes first: without its X server it would not end.
  trap 'kill -9 "$pid" 2>/dev/null || true; e2e_cleanup' EXIT
  wid=$(wait_window Untitled 30) || fail "no window captioned Untitled"
  sleep 0.3
}

stop_program() {
  close_window "$wid"
  wait_exit "$pid" 30 >"$E2E_TMP/rc"
  [ "$(cat "$E2E_TMP/rc")" = 0 ] || { cat "$E2E_TMP/stderr" >&2; fail "exit status $(cat "$E2E_TMP/rc")"; }
}

# German letters: the keys of the layout, read back from the screen's glyphs.
use_layout de
start_program
typed "aäöüß"
keys Return
expect_last "Codes=" "Codes=97,132,148,129,225" "German letters as code page 437 codes"
expect_echo "Text? aäöüß" "German letters on the screen"

# The euro sign (third level of E) has no code page 437 character: it is pressed as a
# wide character and never enters the line.
keys ISO_Level3_Shift+e Return
expect_last "Codes=" "Codes=" "euro sign kept out of the line"
[ "$(key_list)" = "x400020AC,13" ] || fail "euro sign key presses: $(last_row Keys=)"

# Dead keys: acute + e, acute + space, acute + q, circumflex + space, two circumflexes,
# grave + a.
keys dead_acute e dead_acute space dead_acute q dead_circumflex space dead_circumflex dead_circumflex
keys dead_grave a Return
expect_last "Codes=" "Codes=130,113,94,94,94,133" "dead keys composed into the line"
expect_echo "Text? éq^^^à" "dead keys on the screen"
[ "$(key_list)" = "130,x400000B4,x400000B4,113,94,94,94,133,13" ] ||
  fail "dead-key presses: $(last_row Keys=)"
if [ -n "${E2E_KEEP_SHOTS:-}" ]; then screenshot "$wid" "$E2E_KEEP_SHOTS/ime_layout_de.png"; fi

stop_program

# French letters, and the French dead keys (circumflex and diaeresis on one key).
use_layout fr
start_program
typed "éèàù"
keys dead_circumflex e dead_diaeresis i dead_diaeresis dead_circumflex Return
expect_last "Codes=" "Codes=130,138,133,151,136,139,94" "French letters and dead keys"
expect_echo "Text? éèàùêï^" "French letters on the screen"
[ "$(key_list)" = "130,138,133,151,136,139,x400000A8,94,13" ] ||
  fail "French dead-key presses: $(last_row Keys=)"
stop_program

# An input-method server that is named but not running: keys still arrive.
export XMODIFIERS=@im=nowhere
use_layout de
start_program
typed "öx"
keys dead_acute e Return
expect_last "Codes=" "Codes=148,120,130" "typing with a missing input-method server"
stop_program
echo "PASS ime_layout"
