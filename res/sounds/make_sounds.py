#!/usr/bin/python3
"""Writes the two built-in sounds: 44100 Hz, 2 channels, 8-bit PCM tones.

210.wav  motion:  two short rising beeps
253.wav  publish: a soft falling chime
"""
import math
import os
import struct
import wave

RATE = 44100


def tone(freqs, seconds, fade):
    frames = bytearray()
    n = int(RATE * seconds)
    for i in range(n):
        t = i / RATE
        f = freqs[0] + (freqs[1] - freqs[0]) * i / n
        env = min(1.0, i / (RATE * 0.005), (n - i) / (RATE * fade))
        v = int(128 + 90 * env * math.sin(2 * math.pi * f * t))
        frames += bytes((v, v))
    return bytes(frames)


def silence(seconds):
    return bytes([128, 128]) * int(RATE * seconds)


def write(name, data):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(data)


write("210.wav", tone((880, 990), 0.09, 0.02) + silence(0.05) + tone((1175, 1320), 0.09, 0.02))
write("253.wav", tone((1046, 1046), 0.06, 0.03) + tone((784, 784), 0.22, 0.2))
