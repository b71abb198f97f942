#!/bin/bash
# Times PRINT # then LINE INPUT # of a number of lines (1,000,000 unless given) as whole
# processes: the runtime (tools/files_speed) and the Debian interpreters yabasic and
# bwbasic running the same loop, and prints the peers' times over the runtime's.
# Processor time (user + system) is compared: the machine is shared, wall time is noisy.
# Usage: files_speed.sh BUILD_DIR [LINES]
set -euo pipefail
build=${1:?usage: files_speed.sh BUILD_DIR [LINES]}
lines=${2:-1000000}
last=$((lines - 1))
work=$(mktemp -d /tmp/files_speed.XXXXXX)
trap 'rm -rf "$work"' EXIT

cat > "$work/loop.yab" <<YAB
open #1, "$work/y.txt", "w"
for i = 0 to $last
  print #1, "line number " + str\$(i)
next i
close #1
open #1, "$work/y.txt", "r"
n = 0
for i = 0 to $last
  line input #1 a\$
  n = n + len(a\$)
next i
close #1
print n
YAB
cat > "$work/loop.bas" <<BAS
10 OPEN "O", #1, "$work/b.txt"
20 FOR I = 0 TO $last
30 PRINT #1, "line number " + STR\$(I)
40 NEXT I
50 CLOSE #1
60 OPEN "I", #1, "$work/b.txt"
70 N = 0
80 FOR I = 0 TO $last
90 LINE INPUT #1, A\$
100 N = N + LEN(A\$)
110 NEXT I
120 CLOSE #1
130 PRINT N
140 SYSTEM
BAS

# Processor seconds of one command, its output discarded.
cpu_seconds() {
    local t
    t=$( { TIMEFORMAT='%U %S'; time "$@" > /dev/null 2>&1 < /dev/null; } 2>&1 )
    awk '{ printf "%.3f", $1 + $2 }' <<< "$t"
}

runtime=$(cpu_seconds "$build/tools/files_speed/files_speed" "$work/r.txt" "$lines")
yabasic=$(cpu_seconds yabasic "$work/loop.yab")
bwbasic=$(cpu_seconds bwbasic "$work/loop.bas")
echo "PRINT # then LINE INPUT # of $lines lines, processor seconds:"
echo "  runtime $runtime   yabasic $yabasic   bwbasic $bwbasic"
awk -v r="$runtime" -v y="$yabasic" -v b="$bwbasic" 'BEGIN {
    printf "  yabasic / runtime %5.2f   bwbasic / runtime %5.2f   (goal: 2 or more)\n", y / r, b / r }'
