#!/usr/bin/env bash
# INPUT on graphics screens, read from the window. On SCREEN 12 with the built-in font
# the cursor inverts its 8 x 16 cell (blue XOR yellow shows white) and stays on; typed
# letters are echoed and the cursor moves on. On a 32-bit screen in a TrueType face the
# cursor is a bar one pixel wide that blinks.
source "$(dirname "$0")/lib.sh"
start_xvfb

program="$BUILD_DIR/tests/program_graphics_input"
[ -x "$program" ] || fail "missing $program"
e2e_start_window "$program"
pid=$E2E_PID wid=$E2E_WID

# The colours of a rectangle of the window, one line per distinct colour.
colours() {  # screenshot, geometry
  convert "$1" -crop "$2" +repage -depth 8 txt:- | awk 'NR > 1 {print $3}' | sort -u | tr '\n' ' '
}

# Stage 1: "Name? " is six cells, so the cursor cell is column 7: pixels 48-55, rows 0-15.
shot="$E2E_TMP/stage1.png"
for attempt in $(seq 1 40); do
  sleep 0.2
  screenshot "$wid" "$shot"
  [ "$(colours "$shot" 8x16+48+0)" = "#FFFFFF " ] && break
done
[ "$(colours "$shot" 8x16+48+0)" = "#FFFFFF " ] || fail "the cursor cell shows $(colours "$shot" 8x16+48+0), not white"
[ "$(colours "$shot" 8x16+56+0)" = "#0000AA " ] || fail "the cell after the cursor is not the blue row"
[ -n "${E2E_KEEP_SHOTS:-}" ] && cp "$shot" "$E2E_KEEP_SHOTS/graphics_input_screen12.png"
# A built-in font on a 16-colour screen: the cursor does not blink.
for attempt in $(seq 1 6); do
  sleep 0.25
  screenshot "$wid" "$shot"
  [ "$(colours "$shot" 8x16+48+0)" = "#FFFFFF " ] || fail "the SCREEN 12 cursor went off"
done

xdotool type --window "$wid" ab
for attempt in $(seq 1 40); do
  sleep 0.1
  screenshot "$wid" "$shot"
  [ "$(colours "$shot" 8x16+64+0)" = "#FFFFFF " ] && break
done
[ "$(colours "$shot" 8x16+64+0)" = "#FFFFFF " ] || fail "after typing the cursor is not on column 9"
# The echoed letters: yellow glyphs on the blue row, where the cursor was.
[ "$(colours "$shot" 16x16+48+0)" = "#0000AA #FFFF55 " ] || fail "columns 7-8 show $(colours "$shot" 16x16+48+0)"

# Stage 2: a 32-bit screen with a TrueType face. Screenshots until two differ; the
# difference must be the blinking bar, one pixel wide, on the first text row.
xdotool key --window "$wid" Return
sleep 0.5
wid=$(wait_window Untitled 10) || fail "no window after the mode change"
previous="$E2E_TMP/bar0.png"
screenshot "$wid" "$previous"
bar=""
for attempt in $(seq 1 40); do
  sleep 0.15
  current="$E2E_TMP/bar$attempt.png"
  screenshot "$wid" "$current"
  if [ "$(identify -format '%wx%h' "$current")" = 640x480 ] && [ "$(identify -format '%wx%h' "$previous")" = 640x480 ] &&
     ! compare -metric AE "$previous" "$current" null: 2>/dev/null; then
    bar=$(convert "$previous" "$current" -compose difference -composite -threshold 0 -trim -format '%wx%h%X%Y' info:)
    break
  fi
  previous="$current"
done
[ -n "$bar" ] || fail "the TrueType cursor never blinked"
width=${bar%%x*}
rest=${bar#*x}
height=${rest%%+*}
position=${bar#*+}
x=${position%%+*}
y=${position#*+}
[ "$width" = 1 ] || fail "the blinking cursor is $width pixels wide ($bar), not 1"
[ "$y" = 0 ] || fail "the blinking cursor starts at row $y ($bar)"
[ "$height" -ge 16 ] || fail "the blinking cursor is only $height rows high ($bar)"
[ "$x" -gt 30 ] && [ "$x" -lt 100 ] || fail "the blinking cursor is at x=$x, not just after the prompt ($bar)"
[ -n "${E2E_KEEP_SHOTS:-}" ] && cp "$previous" "$current" "$E2E_KEEP_SHOTS/"

close_window "$wid"
wait_exit "$pid" 30 >"$E2E_TMP/rc"
[ "$(cat "$E2E_TMP/rc")" = 0 ] || { cat "$E2E_TMP/stderr" >&2; fail "exit status $(cat "$E2E_TMP/rc")"; }
echo "graphics input: inverted steady cursor on SCREEN 12, echo moves it; a one-pixel blinking bar ($bar) in a TrueType face on a 32-bit screen"
