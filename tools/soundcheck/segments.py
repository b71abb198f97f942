#!/usr/bin/env python3
# Cuts a raw recording (signed 16-bit little-endian stereo at RATE frames per second) into
# segments of sound separated by more than 20 ms of exact silence, and prints one line per
# segment: start and length in seconds, RMS level of the left and right channel, the
# frequency from the rising crossings of the first and of the last half, the left RMS of
# each quarter, and with --probe F1,F2,... the amplitude of each probe frequency
# (Goertzel over the middle of the segment, as a fraction of full scale).
# Usage: segments.py FILE RATE [--probe 440,880]
import math
import struct
import sys


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else 0.0


def crossing_frequency(values, rate):
    peak = max((abs(v) for v in values), default=0)
    threshold = peak // 10
    rises = []
    armed = False
    for k, s in enumerate(values):
        if s < -threshold:
            armed = True
        elif s > threshold and armed:
            rises.append(k)
            armed = False
    if len(rises) < 2:
        return 0.0
    return (len(rises) - 1) * rate / (rises[-1] - rises[0])


def goertzel_amplitude(values, rate, frequency):
    n = len(values)
    if n == 0:
        return 0.0
    w = 2 * math.pi * frequency / rate
    coefficient = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in values:
        s0 = v + coefficient * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / n / 32768.0


def main():
    path = sys.argv[1]
    rate = int(sys.argv[2])
    probes = []
    if '--probe' in sys.argv:
        probes = [float(f) for f in sys.argv[sys.argv.index('--probe') + 1].split(',')]
    data = open(path, 'rb').read()
    frames = len(data) // 4
    samples = struct.unpack('<%dh' % (frames * 2), data[:frames * 4])
    left = samples[0::2]
    right = samples[1::2]
    min_gap = int(0.02 * rate)
    print('frames %d seconds %.3f' % (frames, frames / rate))
    i = 0
    while i < frames:
        if left[i] == 0 and right[i] == 0:
            i += 1
            continue
        start = i
        last = i
        while i < frames and i - last <= min_gap:
            if left[i] != 0 or right[i] != 0:
                last = i
            i += 1
        end = last + 1
        if end - start < int(0.005 * rate):
            continue  # a click, not a sound
        l = left[start:end]
        r = right[start:end]
        half = (end - start) // 2
        quarter = max((end - start) // 4, 1)
        quarters = [rms(l[q * quarter:(q + 1) * quarter]) for q in range(4)]
        line = 'segment start %.4f length %.4f rms_left %.0f rms_right %.0f freq_head %.2f freq_tail %.2f quarters %s' % (
            start / rate, (end - start) / rate, rms(l), rms(r),
            crossing_frequency(l[:half], rate), crossing_frequency(l[half:], rate),
            ','.join('%.0f' % q for q in quarters))
        if probes:
            middle = l[(end - start) // 10:(end - start) * 9 // 10]
            line += ' probes ' + ','.join('%.4f' % goertzel_amplitude(middle, rate, f) for f in probes)
        print(line)


if __name__ == '__main__':
    main()
