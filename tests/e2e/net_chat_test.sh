#!/usr/bin/env bash
# A translated program chats over loopback with a second process (tools/e2e/chat_peer.py,
# which speaks the message framing on its own): the greeting, a typed line and its echo,
# and the farewell sent together with the other side's close all show in the real window;
# then the program ends and a key closes it. Also reports the CPU the program uses while
# its connection is open and idle.
source "$(dirname "$0")/lib.sh"
start_xvfb

program="$BUILD_DIR/tests/program_net_chat"
[ -x "$program" ] || fail "missing $program"
expected="$SOURCE_DIR/tests/e2e/expected/net_chat.txt"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

e2e_start --stderr "$E2E_TMP/peer_stderr" python3 "$SOURCE_DIR/tools/e2e/chat_peer.py" "$port" "$E2E_TMP/peer_ready"
peer=$E2E_PID
for i in $(seq 1 100); do [ -e "$E2E_TMP/peer_ready" ] && break; sleep 0.05; done
[ -e "$E2E_TMP/peer_ready" ] || fail "the peer did not start"

e2e_start_window "$program" "$port"
pid=$E2E_PID wid=$E2E_WID

screen="$E2E_TMP/screen.txt"
# Waits until the decoded text shows a row reading exactly the text.
expect_text() {  # text, what
  local i
  for i in $(seq 1 50); do
    decode_screen "$wid" "$screen"
    if sed -n '1,25p' "$screen" | sed 's/ *$//' | grep -xF -- "$1" >/dev/null; then return 0; fi
    sleep 0.2
  done
  sed -n '1,25p' "$screen" >&2
  fail "$2: no row reads \"$1\""
}

expect_text "them: hello from the peer" "greeting"
expect_text "Connected to TCP/IP:$port:127.0.0.1" "address"
x_retry xdotool type --window "$wid" --delay 30 "hi there"
x_retry xdotool key --window "$wid" Return
expect_text "me: hi there" "own line"
expect_text "them: echo: hi there" "echo in two frames"

# CPU of the whole process while the connection is open and nothing moves.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
start_ticks=$(cpu_ticks "$pid"); start_ns=$(date +%s%N)
sleep 4
end_ticks=$(cpu_ticks "$pid"); end_ns=$(date +%s%N)
percent=$(awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) \
  'BEGIN {printf "%.2f", 100 * (t / hz) / (ns / 1e9)}')
echo "CPU with an idle open connection: $percent % of one core"

x_retry xdotool type --window "$wid" --delay 30 "bye"
x_retry xdotool key --window "$wid" Return
expect_text "Press any key to continue" "program end"
decode_screen "$wid" "$screen"
if [ -n "${E2E_KEEP_SHOTS:-}" ]; then screenshot "$wid" "$E2E_KEEP_SHOTS/net_chat.png"; fi
sed "s/TCP\/IP:$port:/TCP\/IP:PORT:/" "$screen" >"$E2E_TMP/decoded.txt"
if [ -n "${E2E_KEEP_SHOTS:-}" ]; then cp "$E2E_TMP/decoded.txt" "$E2E_KEEP_SHOTS/net_chat.txt"; fi
if ! cmp -s "$E2E_TMP/decoded.txt" "$expected"; then
  diff "$expected" "$E2E_TMP/decoded.txt" >&2 || true
  fail "decoded window differs from the expected screen"
fi

wait_exit "$peer" 10 >"$E2E_TMP/peer_rc"
[ "$(cat "$E2E_TMP/peer_rc")" = 0 ] || { cat "$E2E_TMP/peer_stderr" >&2; fail "the peer saw other messages (status $(cat "$E2E_TMP/peer_rc"))"; }
x_retry xdotool key --window "$wid" space
wait_exit "$pid" 30 >"$E2E_TMP/rc"
[ "$(cat "$E2E_TMP/rc")" = 0 ] || { cat "$E2E_TMP/stderr" >&2; fail "exit status $(cat "$E2E_TMP/rc") after END"; }
awk -v p="$percent" 'BEGIN {exit !(p <= 10)}' || fail "idle CPU $percent % is above 10 %"
echo "net chat: greeting, echo and farewell shown; the program ended after a key"
