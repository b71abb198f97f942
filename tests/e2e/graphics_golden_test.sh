#!/usr/bin/env bash
# Translated programs draw on SCREEN 12, SCREEN 13 and a 32-bit screen: lines in every
# octant, styled lines, boxes, viewports with window coordinates, clipped lines,
# translucent boxes and text at pixel positions in the built-in font and a TrueType
# face; then circles, ellipses, arcs, pies, painted regions and DRAW pictures on SCREEN 12
# and SCREEN 13. The screenshot of each window must equal its stored image pixel for pixel.
source "$(dirname "$0")/lib.sh"
start_xvfb

# Number of pixels that differ between two pictures (ImageMagick prints it to stderr).
differing_pixels() {  # expected, actual
  { compare -metric AE "$1" "$2" null: 2>&1 >/dev/null || true; } | awk '{print $1}'
}

check_program() {  # program name, expected image, wanted window size
  local name=$1 expected=$2 size=$3
  local program="$BUILD_DIR/tests/program_$name"
  [ -x "$program" ] || fail "missing $program"
  e2e_start_window --stderr "$E2E_TMP/$name.stderr" "$program"
  local pid=$E2E_PID wid=$E2E_WID
  local attempt diff="" shot="$E2E_TMP/$name.png"
  for attempt in $(seq 1 40); do
    sleep 0.25
    screenshot "$wid" "$shot"
    # Until the window has been given its picture size, it cannot match.
    [ "$(identify -format '%wx%h' "$shot")" = "$size" ] || continue
    diff=$(differing_pixels "$expected" "$shot")
    [ "$diff" = 0 ] && break
  done
  [ -n "${E2E_KEEP_SHOTS:-}" ] && cp "$shot" "$E2E_KEEP_SHOTS/$name.png"
  [ "$diff" = 0 ] || fail "$name: $diff pixels differ from $(basename "$expected") (window $(identify -format '%wx%h' "$shot"))"
  close_window "$wid"
  wait_exit "$pid" 30 >"$E2E_TMP/rc"
  [ "$(cat "$E2E_TMP/rc")" = 0 ] || { cat "$E2E_TMP/$name.stderr" >&2; fail "$name: exit status $(cat "$E2E_TMP/rc")"; }
  echo "$name: window equals $(basename "$expected") ($size)"
}

expected="$SOURCE_DIR/tests/e2e/expected"
check_program graphics_screen12 "$expected/graphics_screen12.png" 640x480
check_program graphics_screen13 "$expected/graphics_screen13.png" 320x200
check_program graphics_truecolour "$expected/graphics_truecolour.png" 640x480
check_program graphics_shapes12 "$expected/graphics_shapes12.png" 640x480
check_program graphics_shapes13 "$expected/graphics_shapes13.png" 320x200
