#!/usr/bin/env bash
# A real input-method server (uim's XIM bridge with Japanese conversion) in the window:
# the text being composed shows at the top-right corner with the caret, the converted
# text with its selected clause inverted (checked in pixels), committing types the
# result as key presses (full-width digits arrive in INPUT as digits), and no key used
# for composing reaches the program.
source "$(dirname "$0")/lib.sh"
unset SDL_VIDEODRIVER
start_xvfb

program="$BUILD_DIR/tests/program_ime_input"
[ -x "$program" ] || fail "missing $program"
command -v uim-xim >/dev/null || fail "uim-xim is not installed (tools/setup.sh installs it)"

# The conversion engine serves Japanese locales only: one is made for this test alone.
export LOCPATH="$E2E_TMP/locales"
mkdir -p "$LOCPATH"
localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" >/dev/null 2>&1 ||
  [ -e "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ] || fail "cannot make the ja_JP.UTF-8 locale"
export LANG=ja_JP.UTF-8 LC_ALL= XMODIFIERS=@im=uim
# A fresh home: the conversion engine's learning from other runs stays out.
export HOME="$E2E_TMP/home"
mkdir -p "$HOME"

# The server now and then drops a new connection while it is set up: a few tries.
uim_started() { xprop -root XIM_SERVERS 2>/dev/null | grep '@server=uim' >/dev/null; }
for attempt in 1 2 3; do
  e2e_start --stdout "$E2E_TMP/uim.log" --stderr "$E2E_TMP/uim.stderr" uim-xim --engine=anthy-utf8
  uim_pid=$E2E_PID
  for i in $(seq 1 50); do
    uim_started && break
    kill -0 "$uim_pid" 2>/dev/null || break
    sleep 0.1
  done
  uim_started && break
done
uim_started || { cat "$E2E_TMP/uim.log" "$E2E_TMP/uim.stderr" >&2; fail "uim-xim did not start"; }

e2e_start "$program"
pid=$E2E_PID
# On a failure the program goes first: without its X server it would not end.
trap 'kill -9 "$pid" 2>/dev/null || true; e2e_cleanup' EXIT
wid=$(wait_window Untitled 30) || fail "no window captioned Untitled"
sleep 0.5

screen="$E2E_TMP/screen.txt"
last_row() { grep "^$1" "$screen" | tail -n1 | sed 's/ *$//'; }
expect_last() {  # prefix, text, what
  local i
  for i in $(seq 1 50); do
    decode_screen "$wid" "$screen" --text
    [ "$(last_row "$1")" = "$2" ] && return 0
    sleep 0.1
  done
  fail "$3: last '$1' row is '$(last_row "$1")', expected '$2'"
}
keys() { xdotool key --window "$wid" --delay 60 "$@"; }
typed() { xdotool type --window "$wid" --delay 80 -- "$1"; }

# Reads the composition overlay out of a screenshot: prints "width W inverted I caret C
# below B" — the overlay's width at the top-right, the columns of it with a black
# background (the inverted clause), whether a caret bar stands in it, and the count of
# lit pixels below the 32 overlay rows in the right half of the window.
overlay() {  # screenshot file
  convert "$1" -depth 8 ppm:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
# PPM header: magic, width, height, maximum, each possibly after "#" comment lines.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    if data[pos:pos + 1] == b"#":
        pos = data.index(b"\n", pos) + 1
        continue
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
w, h = int(fields[1]), int(fields[2])
px = data[pos + 1:]
def lum(x, y):
    i = (y * w + x) * 3
    return (px[i] + px[i + 1] + px[i + 2]) // 3
# The overlay is the run of non-blank columns at the right edge; gaps between letters
# of an inverted clause are blank too, so only a gap wider than any letter ends it (the
# text screen is blank there in the top 32 rows).
def column_blank(x):
    return all(lum(x, y) < 40 for y in range(32))
left = w
gap = 0
for x in range(w - 1, -1, -1):
    if column_blank(x):
        gap += 1
        if gap > 30:
            break
    else:
        gap = 0
        left = x
width = w - left
inverted = sum(1 for x in range(left, w) if lum(x, 0) < 40)
# The caret: a bar of at least 24 dark rows on white, taller than any letter stroke.
def dark_run(x):
    run = best = 0
    for y in range(32):
        run = run + 1 if lum(x, y) < 100 else 0
        best = max(best, run)
    return best
caret = any(lum(x, 0) > 200 and dark_run(x) >= 24 for x in range(left, w))
below = sum(1 for y in range(32, h) for x in range(w // 2, w) if lum(x, y) > 40)
print("width %d inverted %d caret %d below %d" % (width, inverted, int(caret), below))
'
}
value() { echo "$2" | sed -n "s/.* *$1 \([0-9]*\).*/\1/p"; }

# Switch the conversion on and type: the kana show at the top-right with the caret.
keys shift+space
sleep 0.3
typed "nihongo"
sleep 0.8
screenshot "$wid" "$E2E_TMP/typing.png"
typing=$(overlay "$E2E_TMP/typing.png")
echo "while typing: $typing"
[ "$(value width "$typing")" -ge 80 ] || fail "no composition at the top-right ($typing)"
[ "$(value inverted "$typing")" = 0 ] || fail "nothing is selected yet ($typing)"
[ "$(value caret "$typing")" = 1 ] || fail "no caret in the composition ($typing)"
[ "$(value below "$typing")" = 0 ] || fail "drawing below the overlay ($typing)"

# Convert: the selected clause is inverted, the caret still shows.
keys space
sleep 0.8
screenshot "$wid" "$E2E_TMP/converted.png"
converted=$(overlay "$E2E_TMP/converted.png")
echo "converted: $converted"
[ "$(value inverted "$converted")" -ge 10 ] || fail "no inverted clause ($converted)"
[ "$(value inverted "$converted")" -lt "$(value width "$converted")" ] ||
  fail "the whole composition is inverted, not one clause ($converted)"
[ "$(value caret "$converted")" = 1 ] || fail "no caret after converting ($converted)"
if [ -n "${E2E_KEEP_SHOTS:-}" ]; then cp "$E2E_TMP/converted.png" "$E2E_KEEP_SHOTS/ime_compose.png"; fi

# Commit (the Enter that ends the composition is not the program's), then end the line.
keys Return
sleep 0.5
decode_screen "$wid" "$screen" --text
[ -z "$(last_row Codes=)" ] || fail "the Enter that committed reached INPUT"
keys Return
expect_last "Codes=" "Codes=" "the line after committing kanji"
keys_seen=$(last_row Keys=)
echo "program saw: $keys_seen"
case "$keys_seen" in
  Keys=x4000*,13) ;;
  *) fail "the program saw more than the committed characters and Enter: $keys_seen" ;;
esac
for letter in 110 105 104 111 103 32; do
  grep ",$letter," <<<",${keys_seen#Keys=}," >/dev/null && fail "composing key $letter reached the program"
done

# Full-width digits committed into INPUT arrive as the digits of the code page.
typed "12"
sleep 0.5
screenshot "$wid" "$E2E_TMP/digits.png"
[ "$(value width "$(overlay "$E2E_TMP/digits.png")")" -ge 30 ] || fail "full-width digits not composed"
keys Return
sleep 0.4
keys Return
expect_last "Codes=" "Codes=49,50" "committed full-width digits in INPUT"
expect_last "Keys=" "Keys=49,50,13" "committed digits as key presses"
# No composition left on the screen.
screenshot "$wid" "$E2E_TMP/after.png"
[ "$(value inverted "$(overlay "$E2E_TMP/after.png")")" = 0 ] || fail "the composition stayed on the screen"

close_window "$wid"
wait_exit "$pid" 30 >"$E2E_TMP/rc"
[ "$(cat "$E2E_TMP/rc")" = 0 ] || { cat "$E2E_TMP/stderr" >&2; fail "exit status $(cat "$E2E_TMP/rc")"; }
echo "PASS ime_compose"
