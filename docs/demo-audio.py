#!/usr/bin/env python3
"""Writes the short stereo loop that the README's second picture plays through the effect:
a kick, a snare, a bass line and a pad spread across the stereo field, 4 s at 48 kHz, 16 bit.

    python3 docs/demo-audio.py /tmp/demo.wav
"""
import math
import random
import struct
import sys
import wave

RATE = 48000
SECONDS = 4.0
BEAT = 0.5  # 120 bpm


def kick(t):
    if t < 0.0 or t > 0.35:
        return 0.0
    pitch = 50.0 + 90.0 * math.exp(-t * 30.0)
    return 0.9 * math.exp(-t * 9.0) * math.sin(2.0 * math.pi * pitch * t)


def snare(t, noise):
    if t < 0.0 or t > 0.25:
        return 0.0
    return math.exp(-t * 18.0) * (0.45 * noise + 0.25 * math.sin(2.0 * math.pi * 190.0 * t))


def main(path):
    random.seed(7)
    bass_notes = [55.0, 55.0, 65.4, 49.0]
    frames = bytearray()

    for n in range(int(RATE * SECONDS)):
        t = n / RATE
        beat = t / BEAT
        in_beat = (beat - math.floor(beat)) * BEAT
        bar_beat = int(beat) % 4
        noise = random.uniform(-1.0, 1.0)

        drums = kick(in_beat) if bar_beat in (0, 2) else snare(in_beat, noise)
        note = bass_notes[int(t / (2 * BEAT)) % len(bass_notes)]
        bass = 0.35 * math.tanh(2.0 * math.sin(2.0 * math.pi * note * t))
        pad_left = 0.12 * math.sin(2.0 * math.pi * 220.0 * t) + 0.08 * math.sin(2.0 * math.pi * 330.7 * t)
        pad_right = 0.12 * math.sin(2.0 * math.pi * 221.3 * t) + 0.08 * math.sin(2.0 * math.pi * 440.0 * t + 1.0)

        left = 0.8 * (drums + bass + pad_left)
        right = 0.8 * (drums + bass + pad_right)
        frames += struct.pack("<hh", *(int(max(-1.0, min(1.0, x)) * 32767) for x in (left, right)))

    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: demo-audio.py OUTPUT.wav")
    main(sys.argv[1])
