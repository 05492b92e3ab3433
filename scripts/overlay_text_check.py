#!/usr/bin/env python3
"""Checks that a frame dumped with the overlay's menu open and its counter on
shows their text: light pixels in the counter's middle line and white label
pixels in the panel's "Fullscreen" row, where the panel without text is dark.
Usage: overlay_text_check.py FRAME.png; exit code 0 when both show text."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, w, h, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError("only 8-bit RGB or RGBA")
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, stride, rows, prev = zlib.decompress(idat), w * channels, [], bytearray(w * channels)
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, lambda x, y: tuple(rows[y][x * channels:x * channels + 3])


def main():
    w, h, at = read_png(sys.argv[1])
    f = 14 if h < 448 else h // 32 if h < 1280 else 40
    l = f + f // 2
    L, problems = l + 4, []
    # The counter at (10, 10): five font sizes wide, half a line above and below its one line.
    middle = 10 + (2 * (l // 2) + l) // 2
    if max(at(x, middle)[1] for x in range(10, 10 + 5 * f)) <= 150:
        problems.append("the counter has no light text pixel")
    # The panel: title, 12 rows and the hint, centred; row 2 ("Fullscreen") is not selected, so
    # its white label is all that is light in its left half.
    d, pw = L // 2, min(30 * f, w - 20)
    ph = 2 * d + 14 * L
    x0, y0 = (w - pw) // 2, max((h - ph) // 2, 10)
    top = y0 + d + 2 * L
    white = sum(1 for y in range(top + 3, top + L - 3) for x in range(x0 + d, x0 + pw // 2)
                if min(at(x, y)) > 200)
    if white < f:
        problems.append(f"the panel's \"Fullscreen\" row has {white} white pixels")
    for p in problems:
        print(f"overlay: {sys.argv[1]}: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
