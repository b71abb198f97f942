#!/usr/bin/env bash
# Process exit statuses of start-up: SDL that cannot start ends with 100 and its message;
# a program re-entered for an error handler it does not have ends with 99.
source "$(dirname "$0")/lib.sh"

run_status() {  # label, program, environment assignments...
  local label=$1 program=$2; shift 2
  e2e_start --stderr "$E2E_TMP/$label.err" --stdout "$E2E_TMP/$label.out" env "$@" "$program"
  local pid=$E2E_PID
  # wait_exit runs in this shell (not a $(...) subshell) so that it can reap the child.
  wait_exit "$pid" 30 >"$E2E_TMP/$label.rc"
  kill "$pid" 2>/dev/null || true
  cat "$E2E_TMP/$label.rc"
}

rc=$(run_status no_video "$BUILD_DIR/tests/program_frame_idle" SDL_VIDEODRIVER=no-such-driver)
[ "$rc" = 100 ] || fail "SDL without a video driver: status $rc, expected 100"
grep -q "^Unable to init SDL: ." "$E2E_TMP/no_video.err" || fail "no 'Unable to init SDL' message: $(cat "$E2E_TMP/no_video.err")"
echo "no video driver: status 100, $(head -n1 "$E2E_TMP/no_video.err")"

rc=$(run_status handler_jump "$BUILD_DIR/tests/program_frame_handler_jump" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
[ "$rc" = 99 ] || fail "re-entry without an error handler: status $rc, expected 99"
echo "re-entry without an error handler: status 99"

# An error with a handler installed but none to enter: status 99, and the exit went
# through the shutdown (both runtime threads had finished; the exit handlers ran).
rc=$(run_status handler_error "$BUILD_DIR/tests/program_frame_handler_error" SDL_VIDEODRIVER=dummy \
  SDL_AUDIODRIVER=dummy FRAME_HANDLER_REPORT="$E2E_TMP/handler_error.report")
[ "$rc" = 99 ] || fail "error without a handler to enter: status $rc, expected 99"
[ "$(cat "$E2E_TMP/handler_error.report" 2>/dev/null)" = "finished_mask=3" ] ||
  fail "error without a handler to enter did not end through the shutdown: '$(cat "$E2E_TMP/handler_error.report" 2>/dev/null)'"
echo "error without a handler to enter: status 99 through the shutdown"
# No display to show the window on, and no video driver asked for: said on standard error,
# status 100, instead of running unseen for ever on an off-screen driver.
no_display() {  # label, DISPLAY value or "unset"
  local label=$1 value=$2
  local display=(DISPLAY="$value")
  [ "$value" = unset ] && display=(-u DISPLAY)
  e2e_start --stdout "$E2E_TMP/$label.out" --stderr "$E2E_TMP/$label.err" \
    env -u SDL_VIDEODRIVER "${display[@]}" SDL_AUDIODRIVER=dummy "$BUILD_DIR/tests/program_frame_idle"
  local pid=$E2E_PID
  wait_exit "$pid" 30 >"$E2E_TMP/$label.rc"
  kill "$pid" 2>/dev/null || true
  [ "$(cat "$E2E_TMP/$label.rc")" = 100 ] || fail "$label: status $(cat "$E2E_TMP/$label.rc"), expected 100"
  grep -q "^Unable to init SDL: no display to open the window on" "$E2E_TMP/$label.err" ||
    fail "$label: no message on standard error: $(cat "$E2E_TMP/$label.err")"
  echo "$label: status 100, $(grep '^Unable' "$E2E_TMP/$label.err")"
}
no_display "DISPLAY unset" unset
no_display "DISPLAY empty" ""
no_display "DISPLAY naming no server" ":987"

# A runtime thread that cannot be created (too little address space for its stack) is a
# failure, not a success. Sanitizer runtimes cannot start at all under such a limit.
if is_sanitizer_build "$BUILD_DIR/tests/program_frame_idle"; then
  echo "thread creation failure: skipped (sanitizer build)"
else
  e2e_start --stderr "$E2E_TMP/thread.err" --stdout "$E2E_TMP/thread.out" \
    bash -c 'ulimit -v 65536; exec env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$0"' "$BUILD_DIR/tests/program_frame_idle"
  pid=$E2E_PID
  wait_exit "$pid" 30 >"$E2E_TMP/thread.rc"
  rc=$(cat "$E2E_TMP/thread.rc")
  grep -q "^Unable to create thread: " "$E2E_TMP/thread.err" || fail "no thread failure under a 64 MB limit: $(cat "$E2E_TMP/thread.err")"
  [ "$rc" != 0 ] && [ "$rc" != 124 ] || fail "thread creation failed but the status is $rc"
  echo "thread creation failure: status $rc, $(head -n1 "$E2E_TMP/thread.err")"
fi
echo "PASS frame_exit_status"
