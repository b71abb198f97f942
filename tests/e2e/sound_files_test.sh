#!/usr/bin/env bash
# Sound files and the music stream through the real mixer, recorded by SDL's disk audio
# driver and cut into its steps by the silence between them: tones of the right frequency
# and length, two handles at once, half volume, 3-D positions, pause and resume, a
# play-length limit, copies, a loop, the music stream with its length, position, limit
# (kept by the display loop), replacement and seeking (before and while it plays). Then the same program without a
# working audio device: lengths still measured, nothing plays, nothing hangs.
source "$(dirname "$0")/lib.sh"

program="$BUILD_DIR/tests/program_sound_files"
segments="$SOURCE_DIR/tools/soundcheck/segments.py"
[ -x "$program" ] || fail "missing $program"
command -v sox >/dev/null || fail "sox is needed to make the test's sound files"

# --- the sound files, made here ---------------------------------------------------------
files="$E2E_TMP/files"
mkdir -p "$files"
make_file() { sox -n "$@" 2>/dev/null || fail "sox could not make $*"; }
make_file -r 22050 -c 2 -b 16 "$files/a440.wav" synth 0.6 sine 440 vol 0.5
make_file -r 44100 -c 1 "$files/b880.ogg" synth 0.6 sine 880 vol 0.5
make_file -r 22050 -c 2 -b 16 "$files/long440.wav" synth 1.0 sine 440 vol 0.5
make_file -r 22050 -c 2 -b 16 "$files/short660.wav" synth 0.2 sine 660 vol 0.5
make_file -r 44100 -c 2 "$files/music.ogg" synth 1.0 sine 880 vol 0.5
make_file -r 22050 -c 2 "$files/seek.mp3" synth 1.0 sine 500 vol 0.5 : synth 1.0 sine 1000 vol 0.5

run_program() {  # audio driver, report file, disk file
  rm -f "$2"
  local began=$(date +%s%N)
  e2e_start --stdout "$E2E_TMP/stdout" env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER="$1" SDL_DISKAUDIOFILE="$3" \
    SOUND_FILES_DIR="$files" SOUND_FILES_REPORT="$2" "$program"
  local pid=$E2E_PID
  wait_exit "$pid" 90 >"$E2E_TMP/rc"
  [ "$(cat "$E2E_TMP/rc")" = 0 ] || { cat "$E2E_TMP/stderr"; fail "exit status $(cat "$E2E_TMP/rc") with audio driver $1"; }
  echo $(( ($(date +%s%N) - began) / 1000000 )) >"$E2E_TMP/elapsed_ms"
}

# --- with a device ----------------------------------------------------------------------
report="$E2E_TMP/report.txt"
raw="$E2E_TMP/audio.raw"
run_program disk "$report" "$raw"
cat "$report"
# The disk driver writes at the rate the device really runs at, which the compatibility
# layer may raise above the mixer's 22050 Hz: take the standard rate nearest to the
# bytes written per second of the run.
rate=$(awk -v b="$(stat -c %s "$raw")" -v ms="$(cat "$E2E_TMP/elapsed_ms")" 'BEGIN {
  r = b / 4 / (ms / 1000); best = 22050
  n = split("22050 44100 48000", c, " ")
  for (i = 1; i <= n; i++) if ((r - c[i]) ^ 2 < (r - best) ^ 2) best = c[i]
  print best }')
python3 "$segments" "$raw" "$rate" --probe 440,880,660,500,1000 >"$E2E_TMP/segments.txt"
echo "recorded at $rate Hz:"
cat "$E2E_TMP/segments.txt"

python3 - "$report" "$E2E_TMP/segments.txt" <<'EOF' || fail "recorded audio or reported values are wrong"
import sys

report = {}
for line in open(sys.argv[1]):
    name, value = line.split()[:2]
    report[name] = float(value)
segments = []
for line in open(sys.argv[2]):
    f = line.split()
    if f[0] != 'segment':
        continue
    s = dict(zip(f[1::2], f[2::2]))
    segments.append({
        'start': float(s['start']), 'length': float(s['length']),
        'left': float(s['rms_left']), 'right': float(s['rms_right']),
        'head': float(s['freq_head']), 'tail': float(s['freq_tail']),
        'quarters': [float(q) for q in s['quarters'].split(',')],
        'probes': dict(zip([440, 880, 660, 500, 1000], [float(p) for p in s['probes'].split(',')])),
    })
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def near(value, want, tolerance):
    return abs(value - want) <= tolerance


def ratio(a, b):
    return a / b if b else float('inf')


def tone(segment, frequency, length, tolerance_s, name):
    check(near(segment['length'], length, tolerance_s), '%s lasts %.3f s, not %.2f' % (name, segment['length'], length))
    for which in ('head', 'tail'):
        check(near(segment[which], frequency, frequency * 0.01), '%s measures %.1f Hz, not %d' % (name, segment[which], frequency))


names = ['tone', 'two at once', 'half volume', '45 degrees right', 'hard left', '100 away',
         'before the pause', 'after the pause', 'limit', 'copy of a closed source', 'copy after its source stopped',
         'loop', 'music', 'music limit', 'seek', 'seek while playing']
print('%d segments' % len(segments))
if len(segments) != len(names):
    print('FAIL: expected %d segments (%s), found %d' % (len(names), ', '.join(names), len(segments)), file=sys.stderr)
    sys.exit(1)
seg = dict(zip(names, segments))

# Reported values.
check(report['device'] == 1, 'no device')
check(near(report['a_length'], 0.6, 0.001), 'WAV length %.4f' % report['a_length'])
check(near(report['b_length'], 0.6, 0.001), 'OGG length %.4f' % report['b_length'])
check(report['a_playing'] == -1, 'a playing handle is not reported as playing')
check(report['paused'] == -1, 'pause not reported')
check(report['loop_playing'] == -1, 'the loop stopped by itself')
check(report['music_open'] == 1 and near(report['music_length'], 1.0, 0.01), 'music length %.3f' % report['music_length'])
check(near(report['music_position'], 0.5, 0.1), 'music position %.3f after 0.5 s' % report['music_position'])
check(report['second_open'] == 0 and report['second_open_error'] == 5, 'a second stream was not refused with error 5')
check(report['reopen'] == 1, 'reopening after close failed')
check(report['limited_playing'] == 0, 'the music limit did not stop the stream')
check(report['seek_open'] == 1 and near(report['seek_length'], 2.0, 0.1), 'MP3 length %.3f' % report['seek_length'])
check(near(report['seek_position'], 1.0, 0.15), 'position after seeking to 1 s: %.3f' % report['seek_position'])
for name in ('volume_error', 'pause_error', 'copy_error', 'final_error'):
    check(report[name] == 0, '%s %d' % (name, report[name]))

# The recording.
reference = seg['tone']['left']
tone(seg['tone'], 440, 0.6, 0.03, 'the WAV tone')
check(near(seg['tone']['left'], seg['tone']['right'], reference * 0.02), 'the tone differs between channels')
two = seg['two at once']
check(near(two['length'], 0.6, 0.03), 'two at once last %.3f s' % two['length'])
check(two['probes'][440] > 0.2 and two['probes'][880] > 0.2, 'two at once: 440 Hz at %.3f, 880 Hz at %.3f' % (two['probes'][440], two['probes'][880]))
check(seg['tone']['probes'][880] < 0.02, 'the lone tone has 880 Hz in it')
check(near(ratio(seg['half volume']['left'], reference), 0.5, 0.03), 'half volume gives %.3f of the level' % ratio(seg['half volume']['left'], reference))
tone(seg['half volume'], 440, 0.6, 0.03, 'the half-volume tone')
# The mixer's position effect: 45 degrees keeps the right channel and scales the left by
# (255 - 255 * 45 / 89) / 255; -90 degrees (hard left) silences the right; 100 away is
# distance 25 of 255, both channels times 230 / 255.
right45 = seg['45 degrees right']
check(near(ratio(right45['right'], reference), 1.0, 0.03), '45 degrees: right at %.3f' % ratio(right45['right'], reference))
check(near(ratio(right45['left'], reference), 127 / 255, 0.03), '45 degrees: left at %.3f, not 0.498' % ratio(right45['left'], reference))
left = seg['hard left']
check(near(ratio(left['left'], reference), 1.0, 0.03) and ratio(left['right'], reference) < 0.02,
      'hard left: left %.3f right %.3f' % (ratio(left['left'], reference), ratio(left['right'], reference)))
far = seg['100 away']
check(near(ratio(far['left'], reference), 230 / 255, 0.03) and near(ratio(far['right'], reference), 230 / 255, 0.03),
      '100 away: %.3f / %.3f, not 0.902' % (ratio(far['left'], reference), ratio(far['right'], reference)))
before, after = seg['before the pause'], seg['after the pause']
# Lengths that follow the program's own sleeps hold loose margins: the disk driver's
# thread may be starved on a loaded machine. What the samples decide is checked tightly.
gap = after['start'] - before['start'] - before['length']
check(0.15 <= before['length'] <= 0.5, 'paused after %.3f s, not 0.3' % before['length'])
check(0.3 <= gap <= 0.8, 'the pause lasted %.3f s, not 0.5' % gap)
check(near(before['length'] + after['length'], 1.0, 0.05), 'paused tone played %.3f s in all, not 1.0' % (before['length'] + after['length']))
check(near(after['head'], 440, 4.4), 'the resumed part measures %.1f Hz' % after['head'])
# The mixer checks a channel's limit once per 1024-frame buffer (46 ms) against the clock.
limit = seg['limit']
check(0.1 <= limit['length'] <= 0.45, 'the 0.25 s limit cut the 1 s tone after %.3f s' % limit['length'])
check(near(limit['tail'], 440, 4.4), 'the limited tone measures %.1f Hz' % limit['tail'])
tone(seg['copy of a closed source'], 440, 0.6, 0.03, 'the copy')
outlived = seg['copy after its source stopped']
check(near(outlived['length'], 0.6, 0.03), 'the copy behind a stopped source lasts %.3f s' % outlived['length'])
check(near(ratio(outlived['quarters'][3], reference), 0.5, 0.05), 'the copy plays on at %.3f of the level, not 0.5' % ratio(outlived['quarters'][3], reference))
loop = seg['loop']
check(0.6 <= loop['length'] <= 1.2, 'the 0.2 s tone looped for %.3f s, not about 0.9' % loop['length'])
check(near(loop['tail'], 660, 6.6), 'the loop measures %.1f Hz' % loop['tail'])
tone(seg['music'], 880, 1.0, 0.05, 'the music stream')
limited = seg['music limit']
# Limits are kept by the clock, the recording by the audio thread: on a loaded machine
# the disk driver falls behind the clock, so a cut can come early in the recording.
check(0.15 <= limited['length'] <= 0.7, 'the music limit cut at %.3f s, not about 0.4' % limited['length'])
seek = seg['seek']
check(near(seek['tail'], 1000, 10), 'after seeking, %.1f Hz instead of the second half at 1000 Hz' % seek['tail'])
check(seek['probes'][500] < 0.1, 'seeking before play still played the first half (500 Hz at %.3f)' % seek['probes'][500])
check(0.95 <= seek['length'] <= 1.3, 'the seeked stream played %.3f s, not its last second' % seek['length'])
check(report['seek2_open'] == 1 and near(report['seek2_position'], 1.5, 0.15), 'position after seeking to 1.5 s while playing: %.3f' % report['seek2_position'])
moved = seg['seek while playing']
check(moved['probes'][500] > 0.1 and moved['probes'][1000] > 0.1,
      'seeking while playing: 500 Hz at %.3f, 1000 Hz at %.3f; both halves should sound' % (moved['probes'][500], moved['probes'][1000]))
check(near(moved['tail'], 1000, 10), 'after the seek, %.1f Hz instead of the second half at 1000 Hz' % moved['tail'])
check(0.8 <= moved['length'] <= 1.3, 'seeking to 1.5 s after 0.5 s played %.3f s in all, not about 1.0' % moved['length'])

for f in failures:
    print('FAIL: ' + f, file=sys.stderr)
sys.exit(1 if failures else 0)
EOF

# --- without a working device: measured, silent, never stuck ------------------------------
silent="$E2E_TMP/silent.txt"
run_program no-such-driver "$silent" /dev/null
cat "$silent"
value() { awk -v m="$2" '$1 == m {print $2}' "$1"; }
[ "$(value "$silent" device)" = "0.0000" ] || fail "the silent run found a device"
[ "$(value "$silent" a_length)" = "0.6000" ] || fail "the silent run did not measure the WAV file"
[ "$(value "$silent" music_length)" = "1.0000" ] || fail "the silent run did not measure the music"
[ "$(value "$silent" a_playing)" = "0.0000" ] || fail "a handle plays without a device"
[ "$(value "$silent" music_position)" = "0.0000" ] || fail "the position moves without a device"
[ "$(value "$silent" end)" = "1.0000" ] || fail "the silent run did not reach its end"
grep -v "^second_open_error" "$silent" | grep "error [1-9]" >/dev/null && fail "the silent run raised an error"
echo "PASS sound_files"
