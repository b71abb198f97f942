#!/usr/bin/env bash
# A program blocked in a PUT to a peer that takes the connection and never reads: the
# window's close request ends the process within a second, with status 0.
source "$(dirname "$0")/lib.sh"
start_xvfb

program="$BUILD_DIR/tests/program_net_blocked_send"
[ -x "$program" ] || fail "missing $program"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The peer: accepts, then sleeps with the connection open and unread.
python3 -c '
import socket, sys, time
l = socket.socket(); l.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
l.bind(("127.0.0.1", int(sys.argv[1]))); l.listen(1)
open(sys.argv[2], "w").close()
c, _ = l.accept()
time.sleep(300)
' "$port" "$E2E_TMP/peer_ready" &
peer=$!
E2E_PIDS+=("$peer")
for i in $(seq 1 100); do [ -e "$E2E_TMP/peer_ready" ] && break; sleep 0.05; done
[ -e "$E2E_TMP/peer_ready" ] || fail "the peer did not start"

"$program" "$port" 2>"$E2E_TMP/stderr" &
pid=$!
E2E_PIDS+=("$pid")
wid=$(wait_window Untitled 30) || fail "no window captioned Untitled"

screen="$E2E_TMP/screen.txt"
shown=""
for i in $(seq 1 50); do
  decode_screen "$wid" "$screen"
  if sed -n '1,25p' "$screen" | sed 's/ *$//' | grep -cxF "Sending" >/dev/null; then shown=1; break; fi
  sleep 0.2
done
[ -n "$shown" ] || { sed -n '1,25p' "$screen" >&2; fail "the program never reached its PUT"; }
# Let the PUT fill the socket buffers and wait for room.
sleep 1
decode_screen "$wid" "$screen"
if sed -n '1,25p' "$screen" | sed 's/ *$//' | grep -cxF "Sent" >/dev/null; then fail "the PUT did not block"; fi

start_ns=$(date +%s%N)
close_window "$wid"
wait_exit "$pid" 10 >"$E2E_TMP/rc"
took_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
rc=$(cat "$E2E_TMP/rc")
if [ "$rc" = 124 ]; then
  kill -9 "$pid" 2>/dev/null || true   # a runtime stuck in the send may ignore the cleanup's TERM
  fail "the process was still running 10 s after the close request"
fi
[ "$rc" = 0 ] || { cat "$E2E_TMP/stderr" >&2; fail "exit status $rc after the close request"; }
echo "closed during a blocked PUT: the process ended ${took_ms} ms after the close request"
# A second; a sanitizer build's exit (the leak scan, its own teardown) adds seconds of
# its own on a loaded machine that say nothing about the network layer.
limit_ms=1000
if is_sanitizer_build "$program"; then limit_ms=5000; fi
[ "$took_ms" -le "$limit_ms" ] || fail "the process took ${took_ms} ms to end (limit ${limit_ms} ms)"
