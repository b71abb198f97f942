#!/usr/bin/env bash
# What waiting costs, in the real window: CPU of the whole process and wake-ups of the
# runtime's own threads, first while a program sits at a paused statement check, then
# while one waits at an INPUT prompt with the cursor blinking. At the prompt the frames
# presented must still follow the cursor's blink: one every 4 frames of the loop.
# The limits hold with a wide margin under the sanitizers on a loaded 2-core machine;
# the figures are printed as measurements.
source "$(dirname "$0")/lib.sh"
start_xvfb

# About 0.6 % in a plain build and 1.5 to 5 % under ThreadSanitizer, which checks every
# byte the presents copy; the limits leave room for a loaded machine. The wake-up counts
# below do not depend on the machine's speed and catch a return to polling in any build.
if is_sanitizer_build "$BUILD_DIR/tests/program_frame_idle"; then
  limit_percent=${FRAME_IDLE_CPU_LIMIT:-20}
else
  limit_percent=${FRAME_IDLE_CPU_LIMIT:-5}
fi
probe="$BUILD_DIR/tools/idlemeasure/frame_probe.so"
[ -f "$probe" ] || fail "missing $probe"
hz=$(getconf CLK_TCK)

# Voluntary context switches (sleeps) of the process's threads with the given name.
thread_sleeps() {  # pid, thread name
  local total=0 task
  for task in /proc/"$1"/task/*; do
    [ "$(cat "$task/comm" 2>/dev/null)" = "$2" ] || continue
    total=$((total + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")))
  done
  echo "$total"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Runs a program, measures it for 5 seconds once its window is up, closes the window.
# Leaves "percent program_wakes timer_wakes loop_wakes" in $E2E_TMP/<label>.figures.
measure() {  # label, program
  local label=$1 program=$2
  [ -x "$program" ] || fail "missing $program"
  e2e_start_window --stderr "$E2E_TMP/$label.stderr" env ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    LD_PRELOAD="$probe" FRAME_PROBE_LOG="$E2E_TMP/$label.presents" "$program"
  local pid=$E2E_PID wid=$E2E_WID
  sleep 1
  local main_name start_ticks start_ns end_ticks end_ns p0 t0 m0 p1 t1 m1
  main_name=$(cat /proc/$pid/comm)
  start_ticks=$(cpu_ticks "$pid"); start_ns=$(date +%s%N)
  p0=$(thread_sleeps "$pid" program); t0=$(thread_sleeps "$pid" timer); m0=$(awk '/^voluntary_ctxt_switches/ {print $2}' /proc/$pid/status)
  : >"$E2E_TMP/$label.presents"
  sleep 5
  end_ticks=$(cpu_ticks "$pid"); end_ns=$(date +%s%N)
  p1=$(thread_sleeps "$pid" program); t1=$(thread_sleeps "$pid" timer); m1=$(awk '/^voluntary_ctxt_switches/ {print $2}' /proc/$pid/status)
  cp "$E2E_TMP/$label.presents" "$E2E_TMP/$label.window_presents"
  awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) \
      -v p=$((p1 - p0)) -v ti=$((t1 - t0)) -v m=$((m1 - m0)) 'BEGIN {
    s = ns / 1e9
    printf "%.2f %.1f %.1f %.1f\n", 100 * (t / hz) / s, p / s, ti / s, m / s }' >"$E2E_TMP/$label.figures"
  read -r percent pw tw mw <"$E2E_TMP/$label.figures"
  echo "$label: $percent % of one core; wake-ups/s: display loop $mw, program $pw, timer $tw"
  # The X server now and then drops a fresh connection; the close request gets a few tries.
  for attempt in 1 2 3 4 5; do close_window "$wid" && break; sleep 0.2; done
  # wait_exit runs in this shell (not a $(...) subshell) so that it can reap the child.
  wait_exit "$pid" 30 >"$E2E_TMP/rc"
  [ "$(cat "$E2E_TMP/rc")" = 0 ] || fail "$label: exit status $(cat "$E2E_TMP/rc") after the close request"
  awk -v p="$percent" -v l="$limit_percent" 'BEGIN {exit !(p <= l)}' || fail "$label: idle CPU $percent % is above $limit_percent %"
}

measure paused "$BUILD_DIR/tests/program_frame_idle"
read -r percent pw tw mw <"$E2E_TMP/paused.figures"
# The paused check sleeps until the pause ends (polling every 10 ms made about 100).
awk -v w="$pw" 'BEGIN {exit !(w <= 30)}' || fail "the program thread woke $pw times a second while paused"

measure prompt "$BUILD_DIR/tests/program_frame_prompt_idle"
read -r percent pw tw mw <"$E2E_TMP/prompt.figures"
# Sleeping until a key or the next trap: a few wake-ups a second (polling made 90 to 170).
awk -v w="$pw" 'BEGIN {exit !(w <= 20)}' || fail "the program thread woke $pw times a second at the prompt"
awk -v w="$tw" 'BEGIN {exit !(w <= 20)}' || fail "the timer thread woke $tw times a second with no trap armed"
awk -v w="$mw" 'BEGIN {exit !(w <= 100)}' || fail "the display loop woke $mw times a second at the prompt"
# Presents at the prompt: only the cursor changes, every 4 frames (8 loop passes of 16 ms).
awk 'NR > 1 {print ($1 - last) / 1e6} {last = $1}' "$E2E_TMP/prompt.window_presents" | sort -n >"$E2E_TMP/intervals"
count=$(wc -l <"$E2E_TMP/intervals")
median=$(awk -v n="$count" 'NR == int((n + 1) / 2) {printf "%.0f", $1}' "$E2E_TMP/intervals")
echo "prompt: $count presents in 5 s, median interval $median ms"
[ "$count" -ge 20 ] || fail "the cursor blinked only $count times in 5 s"
awk -v m="$median" 'BEGIN {exit !(m >= 110 && m <= 250)}' || fail "the cursor's blink steps are $median ms apart, not about 130 ms"
echo "PASS frame_idle_cpu"
