#!/usr/bin/env bash
# A translated program prints string-function results (case, cuts, search, trims, runs of
# one character, LSET/RSET, the MID$ statement, packed numbers) and a PRINT USING table:
# fixed and exponent fields of every type, fills, signs, overflow, literals, the template
# used again, a formatted text that wraps and one moved to a new row. The decoded window
# must equal the stored screen.
source "$(dirname "$0")/lib.sh"
start_xvfb

program="$BUILD_DIR/tests/program_print_using"
[ -x "$program" ] || fail "missing $program"
expected="$SOURCE_DIR/tests/e2e/expected/print_using.txt"

e2e_start_window "$program"
pid=$E2E_PID wid=$E2E_WID

ok=0
for attempt in $(seq 1 40); do
  sleep 0.2
  decode_screen "$wid" "$E2E_TMP/decoded.txt"
  if cmp -s "$E2E_TMP/decoded.txt" "$expected"; then ok=1; break; fi
done
if [ -n "${E2E_KEEP_SHOTS:-}" ]; then screenshot "$wid" "$E2E_KEEP_SHOTS/print_using.png"; fi
if [ "$ok" != 1 ]; then
  diff "$expected" "$E2E_TMP/decoded.txt" >&2 || true
  fail "decoded window differs from the expected screen"
fi

close_window "$wid"
wait_exit "$pid" 30 >"$E2E_TMP/rc"
[ "$(cat "$E2E_TMP/rc")" = 0 ] || { cat "$E2E_TMP/stderr" >&2; fail "exit status $(cat "$E2E_TMP/rc") after the close request"; }
echo "print using: the decoded window equals the stored screen"
