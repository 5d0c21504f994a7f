#!/usr/bin/env python3
"""Generates the factory impulse responses for the Vintage effect.

Each response is designed from plain filter and reverberation building blocks
(biquad band-pass and peaking filters, comb resonances, early reflections and an
exponentially decaying, low-passed noise tail). Nothing is sampled from anywhere.

The player scales the convolved signal by a fixed 0.15, so every response is
scaled here until that path plays pink noise at the dry level. The result is
reproducible: the random generator has a fixed seed per file.

Usage: python3 scripts/make_impulses.py [output folder]
       (default: factory/Library/Impulses next to this script's folder)
"""

import cmath
import math
import os
import random
import struct
import sys
import wave

RATE = 48000
PLAYER_GAIN = 0.15


# ---------------------------------------------------------------- filters

class Biquad:
    """Direct form I biquad with RBJ cookbook coefficients."""

    def __init__(self, kind, freq, q, gain_db=0.0):
        w0 = 2.0 * math.pi * freq / RATE
        alpha = math.sin(w0) / (2.0 * q)
        cosw = math.cos(w0)
        a = 10.0 ** (gain_db / 40.0)
        if kind == "bandpass":
            b = (alpha, 0.0, -alpha)
            den = (1.0 + alpha, -2.0 * cosw, 1.0 - alpha)
        elif kind == "lowpass":
            b = ((1.0 - cosw) / 2.0, 1.0 - cosw, (1.0 - cosw) / 2.0)
            den = (1.0 + alpha, -2.0 * cosw, 1.0 - alpha)
        elif kind == "highpass":
            b = ((1.0 + cosw) / 2.0, -(1.0 + cosw), (1.0 + cosw) / 2.0)
            den = (1.0 + alpha, -2.0 * cosw, 1.0 - alpha)
        elif kind == "peak":
            b = (1.0 + alpha * a, -2.0 * cosw, 1.0 - alpha * a)
            den = (1.0 + alpha / a, -2.0 * cosw, 1.0 - alpha / a)
        else:
            raise ValueError(kind)
        self.b = [x / den[0] for x in b]
        self.a = [den[1] / den[0], den[2] / den[0]]

    def run(self, signal):
        b0, b1, b2 = self.b
        a1, a2 = self.a
        x1 = x2 = y1 = y2 = 0.0
        out = []
        for x in signal:
            y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
            x2, x1 = x1, x
            y2, y1 = y1, y
            out.append(y)
        return out


def chain(signal, *filters):
    for f in filters:
        signal = f.run(signal)
    return signal


def impulse(n):
    s = [0.0] * n
    s[0] = 1.0
    return s


def decaying_noise(rng, n, t60, start=0):
    """White noise with an exponential envelope that falls 60 dB in t60 seconds."""
    k = math.log(1000.0) / (t60 * RATE)
    out = [0.0] * n
    for i in range(start, n):
        out[i] = rng.uniform(-1.0, 1.0) * math.exp(-k * (i - start))
    return out


def add(dst, src, gain=1.0, offset=0):
    for i, v in enumerate(src):
        j = i + offset
        if j >= len(dst):
            break
        dst[j] += gain * v
    return dst


def fade_out(signal, seconds):
    n = min(len(signal), int(seconds * RATE))
    for i in range(n):
        signal[len(signal) - n + i] *= 0.5 * (1.0 + math.cos(math.pi * i / n))
    return signal


# ---------------------------------------------------------------- designs

def valve_radio(rng):
    n = int(0.12 * RATE)
    body = chain(impulse(n),
                 Biquad("highpass", 150.0, 0.707), Biquad("highpass", 150.0, 0.707),
                 Biquad("lowpass", 4500.0, 0.707), Biquad("lowpass", 4500.0, 0.707),
                 Biquad("peak", 220.0, 4.0, 6.0))          # small cabinet resonance
    cabinet = chain(decaying_noise(rng, n, 0.07),
                    Biquad("bandpass", 900.0, 0.6), Biquad("lowpass", 3500.0, 0.707))
    return fade_out(add(body, cabinet, 0.6), 0.02)


def gramophone_horn(rng):
    n = int(0.2 * RATE)
    horn = chain(impulse(n),
                 Biquad("highpass", 400.0, 0.9), Biquad("highpass", 400.0, 0.9),
                 Biquad("lowpass", 3200.0, 0.9), Biquad("lowpass", 3200.0, 0.9),
                 Biquad("peak", 700.0, 8.0, 10.0),          # horn flare resonances
                 Biquad("peak", 1400.0, 9.0, 8.0),
                 Biquad("peak", 2300.0, 10.0, 6.0))
    bell = chain(decaying_noise(rng, n, 0.12),
                 Biquad("bandpass", 1100.0, 1.5), Biquad("lowpass", 2800.0, 0.707))
    return fade_out(add(horn, bell, 0.4), 0.03)


def tape_echo_room(rng):
    n = int(0.9 * RATE)
    out = chain(impulse(n), Biquad("lowpass", 9000.0, 0.707))
    # early reflections of a small room, each darker than the last
    for delay_ms, gain in ((7.1, 0.55), (11.3, 0.42), (17.9, 0.35), (23.4, 0.28), (31.0, 0.22)):
        reflection = chain(impulse(n // 4), Biquad("lowpass", 6000.0 - delay_ms * 80.0, 0.707))
        add(out, reflection, gain, int(delay_ms * RATE / 1000.0))
    # tape echo repeats: every pass through the tape loses top end
    echo = impulse(n)
    for repeat in range(1, 4):
        echo = chain(echo, Biquad("lowpass", 5000.0 / repeat, 0.707), Biquad("highpass", 120.0, 0.707))
        add(out, echo, 0.45 ** repeat, int(0.18 * repeat * RATE))
    tail = chain(decaying_noise(rng, n, 0.7, start=int(0.035 * RATE)),
                 Biquad("lowpass", 4000.0, 0.707), Biquad("highpass", 100.0, 0.707))
    return fade_out(add(out, tail, 0.18), 0.1)


def telephone_line(rng):
    n = int(0.08 * RATE)
    line = chain(impulse(n),
                 Biquad("highpass", 300.0, 0.707), Biquad("highpass", 300.0, 0.707),
                 Biquad("highpass", 300.0, 0.707),
                 Biquad("lowpass", 3400.0, 0.707), Biquad("lowpass", 3400.0, 0.707),
                 Biquad("lowpass", 3400.0, 0.707),
                 Biquad("peak", 1800.0, 2.0, 4.0))         # earpiece presence
    handset = chain(decaying_noise(rng, n, 0.05),
                    Biquad("bandpass", 1200.0, 0.8), Biquad("lowpass", 3000.0, 0.707))
    return fade_out(add(line, handset, 0.5), 0.01)


DESIGNS = (
    ("Gramophone Horn", gramophone_horn, 11),
    ("Tape Echo Room", tape_echo_room, 23),
    ("Telephone Line", telephone_line, 37),
    ("Valve Radio", valve_radio, 53),
)


# ---------------------------------------------------------------- level

def fft(values):
    """Iterative radix-2 FFT of a list whose length is a power of two."""
    n = len(values)
    a = list(values)
    j = 0
    for i in range(1, n):
        bit = n >> 1
        while j & bit:
            j ^= bit
            bit >>= 1
        j |= bit
        if i < j:
            a[i], a[j] = a[j], a[i]
    size = 2
    while size <= n:
        step = cmath.exp(-2j * math.pi / size)
        half = size // 2
        for start in range(0, n, size):
            w = 1.0
            for k in range(start, start + half):
                t = w * a[k + half]
                a[k + half] = a[k] - t
                a[k] += t
                w *= step
        size *= 2
    return a


def pink_power_gain(ir):
    """Output/input power ratio of the filter for pink noise (1/f from 20 Hz to Nyquist)."""
    n = 1
    while n < len(ir):
        n *= 2
    n = max(n * 2, 8192)
    spectrum = fft(ir + [0.0] * (n - len(ir)))
    num = den = 0.0
    for k in range(1, n // 2):
        f = k * RATE / n
        if f < 20.0:
            continue
        weight = 1.0 / f
        num += weight * abs(spectrum[k]) ** 2
        den += weight
    return num / den


def level_scale(ir):
    """The factor that makes 0.15 * (pink noise convolved with scale * ir) as loud as the noise."""
    return 1.0 / (PLAYER_GAIN * math.sqrt(pink_power_gain(ir)))


# ---------------------------------------------------------------- output

def write_wav24(path, samples):
    frames = bytearray()
    for v in samples:
        q = max(-8388608, min(8388607, int(round(v * 8388607.0))))
        frames += struct.pack("<i", q)[:3]
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(3)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "factory", "Library", "Impulses")
    os.makedirs(out_dir, exist_ok=True)

    for name, design, seed in DESIGNS:
        ir = design(random.Random(seed))
        scale = level_scale(ir)
        ir = [v * scale for v in ir]
        peak = max(abs(v) for v in ir)
        if peak >= 1.0:
            raise SystemExit("%s: level needs a peak of %.2f; give the design more spread-out energy" % (name, peak))
        path = os.path.join(out_dir, name + ".wav")
        write_wav24(path, ir)
        print("%-16s %5.3f s  peak %.3f" % (name, len(ir) / RATE, peak))


if __name__ == "__main__":
    main()
