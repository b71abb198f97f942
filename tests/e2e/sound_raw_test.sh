#!/usr/bin/env bash
# Raw samples through the real mixer, recorded by SDL's disk audio driver: a sine on the
# left and a cosine on the right, written sample by sample, come back in the recording
# sample for sample, each at its place (to within the device resampler's gain); the queued
# time falls as it plays and the stream stops by itself when it runs dry.
source "$(dirname "$0")/lib.sh"

program="$BUILD_DIR/tests/program_sound_raw"
[ -x "$program" ] || fail "missing $program"
report="$E2E_TMP/report.txt"
raw="$E2E_TMP/audio.raw"
e2e_start --stdout "$E2E_TMP/stdout" env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$raw" \
  SOUND_RAW_REPORT="$report" "$program"
pid=$E2E_PID
wait_exit "$pid" 60 >"$E2E_TMP/rc"
[ "$(cat "$E2E_TMP/rc")" = 0 ] || fail "exit status $(cat "$E2E_TMP/rc")"
cat "$report"

python3 - "$raw" "$report" <<'PY' || fail "the raw samples did not come back"
import math
import struct
import sys

data = open(sys.argv[1], 'rb').read()
frames = len(data) // 4
samples = struct.unpack('<%dh' % (frames * 2), data[:frames * 4])
left, right = samples[0::2], samples[1::2]


def convert(v):
    if v >= 1:
        return 32767
    if v <= -1:
        return -32768
    return math.floor(v * 32767.99999)


count = 33075
want_left = [convert(0.6 * math.sin(2 * math.pi * 350 * (i / 22050.0) + 0.7)) for i in range(count)]
want_right = [convert(0.4 * math.cos(2 * math.pi * 525 * (i / 22050.0))) for i in range(count)]
# The device runs at twice the mixer's rate (the compatibility layer's choice): every other
# recorded frame is one of ours. Find where the stream starts: the offset whose frames
# match the first 200 samples best.
first = next(i for i, v in enumerate(left) if abs(v) > 1000)
best = None
for offset in range(max(first - 64, 0), first + 64):
    if offset + 2 * 200 > frames:
        break
    error = sum(abs(left[offset + 2 * k] - want_left[k]) for k in range(200))
    if best is None or error < best[0]:
        best = (error, offset)
offset = best[1]
step = 2
if offset + step * (count - 1) >= frames:
    print('FAIL: the recording ends before the last sample', file=sys.stderr)
    sys.exit(1)
# The device's resampler rings for a few samples where the stream jumps in from silence,
# and its filter passes these tones at about 0.9986 of their level (some 30 steps at
# these amplitudes); a lost, doubled or misplaced sample would be off by thousands.
settle = 16
tolerance = 64
worst = 0
for k in range(settle, count):
    worst = max(worst, abs(left[offset + step * k] - want_left[k]), abs(right[offset + step * k] - want_right[k]))
    if worst > tolerance:
        print('FAIL: sample %d is %d/%d, written %d/%d' % (k, left[offset + step * k], right[offset + step * k], want_left[k], want_right[k]), file=sys.stderr)
        sys.exit(1)
after = [abs(v) for v in left[offset + step * count + 8: offset + step * count + 4410]]
print('stream starts at %.4f s; all %d samples back, largest difference %d; silence after it: %s' %
      (offset / 44100, count, worst, max(after, default=0) == 0))
if max(after, default=0) != 0:
    print('FAIL: sound after the last sample', file=sys.stderr)
    sys.exit(1)

queued = [float(line.split()[1]) for line in open(sys.argv[2]) if line.startswith('queued')]
if not queued or queued[0] < 1.0:
    print('FAIL: only %s s queued after writing 1.5 s' % queued[:1], file=sys.stderr)
    sys.exit(1)
if any(b > a for a, b in zip(queued, queued[1:])):
    print('FAIL: the queued time rose while playing: %s' % queued, file=sys.stderr)
    sys.exit(1)
if queued[-1] != 0 or len(queued) < 8:
    print('FAIL: the stream did not drain over about 1.5 s: %s' % queued, file=sys.stderr)
    sys.exit(1)
PY
echo "PASS sound_raw"
