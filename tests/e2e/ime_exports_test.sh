#!/usr/bin/env bash
# The sixteen input-method functions are in the dynamic symbol table of every program
# executable, by their plain names (C linkage), as functions.
source "$(dirname "$0")/lib.sh"
names="Init InitFromOther Quit Reset Validate Invalidate GetEventNumber MoveNextEvent
GetCurrentMessage GetCurrentEditingString GetCurrentChar GetCurrentCursorPosition
GetCurrentCompositionPosition GetCurrentCompositionLength GetInputMethodName PostEvent"
for exe in "$BUILD_DIR/adventure" "$BUILD_DIR/tests/program_ime_input"; do
  [ -x "$exe" ] || fail "missing $exe"
  table=$(nm -D --defined-only "$exe")
  for name in $names; do
    grep " T InputMethod_${name}\$" <<<"$table" >/dev/null || fail "$(basename "$exe") does not export InputMethod_$name"
  done
  count=$(echo "$table" | grep -c ' T InputMethod_')
  [ "$count" = 16 ] || fail "$(basename "$exe") exports $count InputMethod_ functions, not 16"
done
echo "PASS ime_exports"
