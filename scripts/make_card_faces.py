#!/usr/bin/env python3
"""Draws the six card faces of the sample game as PNG files (package/game/cards/faceN.png).

Each face is the card's cream face with a coloured frame, a large shape in the middle and two
small ones in opposite corners; edges are smoothed by 4x4 supersampling. Run it again after
changing a face; the output is deterministic.
"""
import math
import os
import struct
import zlib

W, H = 120, 168
FACE = (250, 245, 230)
FACES = [
    ("diamond", (220, 30, 40)),
    ("circle", (30, 90, 220)),
    ("triangle", (240, 170, 0)),
    ("square", (140, 50, 180)),
    ("cross", (20, 150, 60)),
    ("hexagon", (30, 30, 30)),
]
FRAME = 8  # pixels of the coloured frame, inset by INSET from the edge
INSET = 4
SUB = 4


def inside_polygon(x, y, points):
    hit = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            hit = not hit
    return hit


def inside_shape(shape, x, y, cx, cy, size):
    dx, dy = x - cx, y - cy
    if shape == "diamond":
        return abs(dx) / (size * 0.8) + abs(dy) / (size * 1.15) <= 1
    if shape == "circle":
        return dx * dx + dy * dy <= size * size
    if shape == "triangle":
        return inside_polygon(x, y, [(cx, cy - size), (cx + size * 0.95, cy + size * 0.7),
                                     (cx - size * 0.95, cy + size * 0.7)])
    if shape == "square":
        return abs(dx) <= size * 0.75 and abs(dy) <= size * 0.75
    if shape == "cross":
        return (abs(dx) <= size and abs(dy) <= size * 0.3) or (abs(dx) <= size * 0.3 and abs(dy) <= size)
    if shape == "hexagon":
        pts = [(cx + math.cos(i * math.pi / 3) * size, cy + math.sin(i * math.pi / 3) * size) for i in range(6)]
        return inside_polygon(x, y, pts)
    return False


def colour_at(shape, colour, x, y):
    in_frame = (INSET <= x < W - INSET and INSET <= y < H - INSET) and not (
        INSET + FRAME <= x < W - INSET - FRAME and INSET + FRAME <= y < H - INSET - FRAME)
    if in_frame:
        return colour
    big = W * 0.3
    pip = W * 0.08
    if inside_shape(shape, x, y, W / 2, H / 2, big):
        return colour
    corner = INSET + FRAME + pip * 1.6
    if inside_shape(shape, x, y, corner, corner, pip) or inside_shape(shape, x, y, W - corner, H - corner, pip):
        return colour
    return FACE


def render(shape, colour):
    rows = []
    for py in range(H):
        row = bytearray([0])  # filter type: none
        for px in range(W):
            acc = [0, 0, 0]
            for sy in range(SUB):
                for sx in range(SUB):
                    c = colour_at(shape, colour, px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    for k in range(3):
                        acc[k] += c[k]
            row += bytes(int(round(a / (SUB * SUB))) for a in acc) + b"\xff"
        rows.append(bytes(row))
    return b"".join(rows)


def png(width, height, raw):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package", "game", "cards")
    os.makedirs(root, exist_ok=True)
    for i, (shape, colour) in enumerate(FACES):
        with open(os.path.join(root, "face%d.png" % i), "wb") as out:
            out.write(png(W, H, render(shape, colour)))


if __name__ == "__main__":
    main()
