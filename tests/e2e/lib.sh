# Shared helpers for the real-window tests: a private Xvfb, finding the window,
# typing keys, screenshots and the close request. Source it from a *_test.sh script.
set -euo pipefail
: "${BUILD_DIR:?BUILD_DIR must name the build folder}"
: "${SOURCE_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"

E2E_TMP=$(mktemp -d /tmp/e2e.XXXXXX)
E2E_PIDS=()

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts Xvfb on a free display and exports DISPLAY.
start_xvfb() {
  local fd_file="$E2E_TMP/displayfd"
  exec {xfd}>"$fd_file"
  Xvfb -displayfd "$xfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  E2E_PIDS+=($!)
  local i
  for i in $(seq 1 100); do
    if [ -s "$fd_file" ]; then break; fi
    sleep 0.05
  done
  exec {xfd}>&-
  export DISPLAY=":$(head -n1 "$fd_file" | tr -d '[:space:]')"
  # Software rendering: no GL driver threads in the process (ThreadSanitizer reports
  # races inside them), and the picture is the same on every machine.
  export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
  [ "$DISPLAY" != ":" ] || fail "Xvfb did not start"
}

# Prints the id of the first visible window whose name matches, waiting up to $2 seconds
# by the clock and at least $2 x 10 looks (on a loaded machine each look is slow). With a
# process id as $3 it gives up as soon as that process has ended.
wait_window() {  # name, timeout seconds, [pid]
  local name=$1 timeout=${2:-10} owner=${3:-} wid="" looks=0
  local deadline=$((SECONDS + timeout))
  while :; do
    wid=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
    if [ -n "$wid" ]; then echo "$wid"; return 0; fi
    if [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null; then return 1; fi
    looks=$((looks + 1))
    [ "$SECONDS" -lt "$deadline" ] || [ "$looks" -lt $((timeout * 10)) ] || return 1
    sleep 0.1
  done
}

# Starts a command in the background, in this shell (never inside $(...), which could not
# reap it), and records it for the clean-up. Sets E2E_PID and E2E_STDERR. Options before
# the command: --stderr FILE (default $E2E_TMP/stderr), --stdout FILE (default: this
# script's). Example: e2e_start --stderr "$E2E_TMP/a.err" env FOO=1 "$program" arg
e2e_start() {
  local err="$E2E_TMP/stderr" out=""
  while [ $# -gt 0 ]; do
    case $1 in
      --stderr) err=$2; shift 2 ;;
      --stdout) out=$2; shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || fail "e2e_start: no command"
  if [ -n "$out" ]; then
    "$@" >"$out" 2>"$err" &
  else
    "$@" 2>"$err" &
  fi
  E2E_PID=$!
  E2E_PIDS+=("$E2E_PID")
  E2E_STDERR=$err
}

# e2e_start, then waits for the program's window: sets E2E_PID and E2E_WID, or fails with
# the program's standard error. The caption is $E2E_CAPTION (default Untitled); the wait
# lasts up to $E2E_WINDOW_TIMEOUT seconds (default 60: a loaded machine or a sanitizer
# build starts slowly) and ends early if the program ends.
e2e_start_window() {  # [e2e_start options...] command...
  e2e_start "$@"
  local caption=${E2E_CAPTION:-Untitled} state="still running"
  E2E_WID=$(wait_window "$caption" "${E2E_WINDOW_TIMEOUT:-60}" "$E2E_PID") || {
    kill -0 "$E2E_PID" 2>/dev/null || state="ended"
    fail "no window captioned $caption (the program $state): $(tail -n 5 "$E2E_STDERR" 2>/dev/null)"
  }
}

# Waits until a command succeeds, looking every 0.1 s for up to $1 seconds by the clock:
# a condition with a generous deadline instead of a fixed sleep is quick on a quiet
# machine and still right on a loaded one.
wait_until() {  # timeout seconds, command...
  local timeout=$1; shift
  local deadline=$((SECONDS + timeout))
  while :; do
    if "$@"; then return 0; fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# True when the binary links a sanitizer runtime. The whole ldd output is read before it
# is looked at: in "ldd | grep -q" under pipefail, grep's early exit can end ldd with
# SIGPIPE and fail the pipeline at random.
is_sanitizer_build() {  # binary
  local libraries
  libraries=$(ldd "$1" 2>/dev/null || true)
  [[ "$libraries" == *libasan* || "$libraries" == *libtsan* || "$libraries" == *libubsan* ]]
}

# Runs an X client again when it fails: a loaded X server now and then drops a new
# connection while it is being set up.
x_retry() {
  local attempt
  for attempt in 1 2 3 4 5; do
    if "$@"; then return 0; fi
    sleep 0.2
  done
  return 1
}

# Screenshot of one window as PNG.
screenshot() {  # window id, output file
  local wid=$1 out=$2
  x_retry bash -c 'xwd -silent -id "$1" | convert xwd:- "$2"' _ "$wid" "$out"
}

# Asks the window to close the way a window manager's close button does.
close_window() {
  x_retry "$BUILD_DIR/tools/xclose/xclose" "$1"
}

# Waits for a background process and prints its exit status (124 on timeout).
# Call it in the shell that started the process, redirected to a file: inside $(...)
# the subshell cannot reap the child. Example: wait_exit "$pid" 30 >"$E2E_TMP/rc"
wait_exit() {  # pid, timeout seconds
  local pid=$1 timeout=${2:-10} i
  for i in $(seq 1 $((timeout * 20))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      local rc=0
      wait "$pid" || rc=$?
      echo "$rc"
      return 0
    fi
    sleep 0.05
  done
  echo 124
}

# Decodes the text cells of a window into OUT: text rows, "--", foreground digits, "--",
# background digits (see tools/screendecode). Extra arguments go to the decoder.
decode_screen() {  # window id, output file, [decoder options...]
  local wid=$1 out=$2; shift 2
  local shot="$E2E_TMP/decode_screen.$$.ppm"
  x_retry bash -c 'xwd -silent -id "$1" | convert xwd:- "$2"' _ "$wid" "$shot"
  "$BUILD_DIR/tools/screendecode/screendecode" "$shot" "$@" >"$out"
  rm -f "$shot"
}
