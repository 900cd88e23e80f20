#!/usr/bin/env python3
"""Writes a sine tone as a PCM WAVE file with Python's own wave module.

  wav_tone.py [--rate HZ] [--channels 1|2] [--bits 8|16|24] [--freq HZ] [--seconds S]
              [--amplitude 0..1] [--chunk ID:SIZE ...] OUT

Each --chunk inserts a chunk of SIZE zero bytes (padded to an even size) before "fmt ", as
editors do with LIST and bext chunks; the RIFF size is kept right.
"""

import argparse
import io
import math
import struct
import wave


def tone_frames(rate, channels, width, freq, seconds, amplitude):
    count = int(rate * seconds)
    peak = (1 << (8 * width - 1)) - 1
    out = bytearray()
    for i in range(count):
        value = int(round(amplitude * peak * math.sin(2 * math.pi * freq * i / rate)))
        if width == 1:
            sample = bytes([value + 128])  # 8-bit WAVE samples are unsigned
        else:
            sample = value.to_bytes(width, "little", signed=True)
        out += sample * channels
    return bytes(out)


def insert_chunks(data, chunks):
    """Puts the extra chunks right after the RIFF/WAVE header."""
    extra = b""
    for ident, size in chunks:
        body = bytes(size + (size & 1))
        extra += ident.encode("ascii") + struct.pack("<I", size) + body
    body = data[12:]
    riff_size = 4 + len(extra) + len(body)
    return b"RIFF" + struct.pack("<I", riff_size) + b"WAVE" + extra + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--channels", type=int, default=1)
    parser.add_argument("--bits", type=int, default=16)
    parser.add_argument("--freq", type=float, default=440.0)
    parser.add_argument("--seconds", type=float, default=1.0)
    parser.add_argument("--amplitude", type=float, default=0.5)
    parser.add_argument("--chunk", action="append", default=[])
    parser.add_argument("out")
    args = parser.parse_args()

    width = args.bits // 8
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as writer:
        writer.setnchannels(args.channels)
        writer.setsampwidth(width)
        writer.setframerate(args.rate)
        writer.writeframes(tone_frames(args.rate, args.channels, width, args.freq, args.seconds,
                                       args.amplitude))
    data = buffer.getvalue()
    chunks = []
    for spec in args.chunk:
        ident, size = spec.split(":")
        if len(ident) != 4:
            parser.error("a chunk id has four characters")
        chunks.append((ident, int(size)))
    if chunks:
        data = insert_chunks(data, chunks)
    with open(args.out, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
