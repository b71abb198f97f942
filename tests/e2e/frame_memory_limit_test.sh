#!/usr/bin/env bash
# Under a 400 MB (and a 250 MB) address-space limit, with the user's default SDL settings (no SDL hints),
# the window opens, shows the program's text and closes normally: the plain software
# window surface needs no GL rasteriser, which could not start under such a limit.
source "$(dirname "$0")/lib.sh"
start_xvfb
unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION SDL_VIDEODRIVER

program="$BUILD_DIR/tests/program_frame_idle"
[ -x "$program" ] || fail "missing $program"
if is_sanitizer_build "$program"; then
  echo "skipped: sanitizer runtimes reserve more address space than the limit allows"
  exit 0
fi

# 400 MB broke the GL path on a bigger machine; on a 2-core one it broke at 300 MB.
for limit_kb in 400000 250000; do
  e2e_start_window bash -c 'ulimit -v "$0"; exec env SDL_AUDIODRIVER=dummy "$1" memory-limit' \
    "$limit_kb" "$program"
  pid=$E2E_PID wid=$E2E_WID
  # The text comes with the first frames; a loaded machine may take a while to draw them.
  row=""
  deadline=$((SECONDS + 30))
  while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || break
    decode_screen "$wid" "$E2E_TMP/screen.txt" --text || true
    row=$(sed -n 2p "$E2E_TMP/screen.txt" | sed 's/ *$//')
    [ "$row" = "memory-limit" ] && break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null || { wait "$pid" || rc=$?; fail "the program ended (status ${rc:-0}) under a $limit_kb KB limit"; }
  [ "$(head -n1 "$E2E_TMP/screen.txt" | sed 's/ *$//')" = "Waiting for the window to close." ] ||
    fail "under $limit_kb KB the first row reads '$(head -n1 "$E2E_TMP/screen.txt")'"
  [ "$row" = "memory-limit" ] || fail "under $limit_kb KB the second row reads '$row', expected the command line"
  for attempt in 1 2 3 4 5; do close_window "$wid" && break; sleep 0.2; done
  wait_exit "$pid" 30 >"$E2E_TMP/rc"
  [ "$(cat "$E2E_TMP/rc")" = 0 ] || fail "exit status $(cat "$E2E_TMP/rc") after the close request under $limit_kb KB"
  echo "under a $limit_kb KB address-space limit: window drawn, closed with status 0"
done
echo "PASS frame_memory_limit"
