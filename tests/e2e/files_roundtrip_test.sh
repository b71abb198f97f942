#!/usr/bin/env bash
# A translated program writes a text file and a RANDOM file in its folder, reads them back
# through LINE INPUT #, INPUT #, GET, LOF and LOC and prints what it read. The decoded
# window must equal the stored screen, both files must hold exactly the bytes written
# (compared from outside with cmp), and a key must end the program with status 0.
source "$(dirname "$0")/lib.sh"
start_xvfb

built="$BUILD_DIR/tests/program_files_roundtrip"
[ -x "$built" ] || fail "missing $built"
expected="$SOURCE_DIR/tests/e2e/expected/files_roundtrip.txt"
shots="${E2E_KEEP_SHOTS:-}"

# Relative file names are relative to the executable's folder: run a copy in a private one.
mkdir -p "$E2E_TMP/run"
cp "$built" "$E2E_TMP/run/files_roundtrip"
e2e_start_window "$E2E_TMP/run/files_roundtrip"
pid=$E2E_PID wid=$E2E_WID

matched=0
for attempt in $(seq 1 60); do
  sleep 0.2
  decode_screen "$wid" "$E2E_TMP/decoded.txt"
  if cmp -s "$E2E_TMP/decoded.txt" "$expected"; then matched=1; break; fi
done
if [ "$matched" != 1 ]; then
  diff "$expected" "$E2E_TMP/decoded.txt" >&2 || true
  [ -n "$shots" ] && cp "$E2E_TMP/decoded.txt" "$shots/files_roundtrip_decoded.txt"
  fail "decoded window differs from the stored screen"
fi
[ -n "$shots" ] && screenshot "$wid" "$shots/files_roundtrip.png"

printf 'Apples         12 \r\nPears and plums\r\n-3.5 \r\n' >"$E2E_TMP/expected.txt"
printf '\x0c\x00first record\x00\x00\x06\x00second' >"$E2E_TMP/expected.dat"
cmp "$E2E_TMP/expected.txt" "$E2E_TMP/run/roundtrip.txt" || fail "roundtrip.txt differs"
cmp "$E2E_TMP/expected.dat" "$E2E_TMP/run/roundtrip.dat" || fail "roundtrip.dat differs"

# END waits for a key; the files stay as they are.
xdotool key --window "$wid" space
wait_exit "$pid" 30 >"$E2E_TMP/rc"
[ "$(cat "$E2E_TMP/rc")" = 0 ] || { cat "$E2E_TMP/stderr" >&2; fail "exit status $(cat "$E2E_TMP/rc") after END"; }
cmp "$E2E_TMP/expected.txt" "$E2E_TMP/run/roundtrip.txt" || fail "roundtrip.txt changed at the end"
echo "files roundtrip: the window shows what was read back; both files hold exactly the bytes written"
