#!/usr/bin/env python3
"""Renders damaged audio files: small WAV, AIFF, FLAC and Ogg files (made by the renderer from one WAV)
with bytes of their headers and data changed at random, each through the renderer under a time limit and
a limit on the size of any file it writes. Fails on a crash, a sanitizer report, a hang, or a render that
tries to write far more than its input holds.

Usage: mutate-render.py RENDERER WORK_FOLDER COUNT [SEED]"""
import os
import random
import resource
import signal
import struct
import subprocess
import sys
import wave

renderer, work, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
seconds_per_file = 60  # a sanitizer build renders a second of audio in well under that
write_limit = 16 * 1024 * 1024  # the inputs hold at most a few hundred kilobytes of audio

os.makedirs(work, exist_ok=True)
source = os.path.join(work, "source.wav")
with wave.open(source, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", rng.randint(-20000, 20000), rng.randint(-20000, 20000))
                           for _ in range(8820)))

seeds = [source]
for name, extra in (("seed.flac", []), ("seed.aiff", []), ("seed.ogg", []), ("seed-float.wav", ["--bits", "32"])):
    path = os.path.join(work, name)
    subprocess.run([renderer, source, path, "--force", "--quiet", "--set", "MIX=0"] + extra, check=True)
    seeds.append(path)

extremes = [b"\x00\x00\x00\x00", b"\xff\xff\xff\xff", b"\x00\x00\x00\x80", b"\xff\xff\xff\x7f", b"\x01\x00\x00\x00"]


def mutate(data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        # Mostly the header, where a size, a rate or a channel count is read.
        limit = 128 if rng.random() < 0.8 else len(data)
        at = rng.randrange(0, max(1, min(limit, len(data) - 4)))
        kind = rng.random()
        if kind < 0.5:
            data[at] = rng.randrange(256)
        elif kind < 0.8:
            data[at:at + 4] = rng.choice(extremes)
        else:
            del data[rng.randrange(len(data) // 2, len(data)):]
    return bytes(data)


def limited():
    resource.setrlimit(resource.RLIMIT_FSIZE, (write_limit, write_limit))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


failures = 0
for n in range(count):
    seed = seeds[n % len(seeds)]
    with open(seed, "rb") as f:
        damaged = mutate(f.read())
    path = os.path.join(work, "damaged" + os.path.splitext(seed)[1])
    with open(path, "wb") as f:
        f.write(damaged)
    output = os.path.join(work, "out.wav")
    try:
        run = subprocess.run([renderer, path, output, "--force", "--quiet"], capture_output=True, text=True,
                             errors="replace", timeout=seconds_per_file, preexec_fn=limited)
        problem = None
        if run.returncode < 0 or run.returncode >= 128:
            problem = "ended by signal %d" % (run.returncode % 128 if run.returncode > 0 else -run.returncode)
        elif "Sanitizer" in run.stderr or "runtime error:" in run.stderr:
            problem = "sanitizer report"
        elif "Writing OUTPUT failed" in run.stderr:
            problem = "tried to write more than %d bytes" % write_limit
    except subprocess.TimeoutExpired:
        problem = "did not finish within %d s" % seconds_per_file
        run = None
    if problem is not None:
        failures += 1
        kept = os.path.join(work, "finding-%d%s" % (n, os.path.splitext(seed)[1]))
        os.replace(path, kept)
        print("mutate-render: %s: %s" % (kept, problem))
        if run is not None:
            print(run.stderr[-4000:])

print("mutate-render: %d damaged files rendered, %d findings" % (count, failures))
sys.exit(1 if failures else 0)
