#!/usr/bin/env python3
"""Draws icon.png (256x256) from the same shapes as icon.svg, with 4x4 supersampling."""
import math, struct, zlib

N, S = 256, 4
BLUE, WHITE = (0x25, 0x63, 0xEB), (0xFF, 0xFF, 0xFF)
axes = [((64, 56), (64, 192)), ((64, 192), (200, 192))]
line = [((84, 164), (116, 124)), ((116, 124), (140, 144)), ((140, 144), (184, 84))]

def seg_dist(p, a, b):
    ax, ay = a; bx, by = b; px, py = p
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)

def in_rounded_rect(x, y, x0=8, y0=8, x1=248, y1=248, r=48):
    cx = min(max(x, x0 + r), x1 - r); cy = min(max(y, y0 + r), y1 - r)
    return x0 <= x <= x1 and y0 <= y <= y1 and math.hypot(x - cx, y - cy) <= r

def sample(x, y):
    if not in_rounded_rect(x, y): return None
    if math.hypot(x - 184, y - 84) <= 16: return WHITE
    if any(seg_dist((x, y), a, b) <= 7 for a, b in axes + line): return WHITE
    return BLUE

rows = []
for j in range(N):
    row = bytearray([0])
    for i in range(N):
        acc = [0, 0, 0, 0]
        for sj in range(S):
            for si in range(S):
                c = sample(i + (si + 0.5) / S, j + (sj + 0.5) / S)
                if c:
                    acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
        n = S * S; a = acc[3] // n
        cov = acc[3] // 255
        row += bytes([acc[0] // cov if cov else 0, acc[1] // cov if cov else 0, acc[2] // cov if cov else 0, a])
    rows.append(bytes(row))

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(__file__.rsplit("/", 1)[0] + "/icon.png" if "/" in __file__ else "icon.png", "wb").write(png)
