#!/usr/bin/env python3
"""Draws the Velko Email envelope mark and writes the bundle icons into icons/.

Only the standard library is used (zlib and struct for PNG), so the images can be made again on
any machine with Python 3. Shapes are drawn from signed distances, which gives smooth edges at
every size without supersampling.

Usage: tools/make-icons.py [output folder]   (default: the icons/ folder beside tools/)
"""

import math
import os
import struct
import sys
import zlib

# The product's colour and the paper of the envelope.
BRAND = (0x1F, 0x5F, 0xD6)
BRAND_DARK = (0x17, 0x47, 0xA6)
PAPER = (0xFF, 0xFF, 0xFF)


def rounded_rect_distance(x, y, cx, cy, half_w, half_h, radius):
    """Signed distance from (x, y) to a rounded rectangle, negative inside."""
    qx = abs(x - cx) - (half_w - radius)
    qy = abs(y - cy) - (half_h - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def segment_distance(x, y, ax, ay, bx, by):
    """Distance from (x, y) to the segment from a to b."""
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def coverage(distance):
    """Share of a pixel covered by a shape whose edge is `distance` pixels away."""
    return min(max(0.5 - distance, 0.0), 1.0)


def mix(under, over, amount):
    return tuple(u + (o - u) * amount for u, o in zip(under, over))


def draw_pixel(size, px, py):
    """The RGBA colour of one pixel of the mark at `size` pixels square."""
    s = float(size)
    x, y = px + 0.5, py + 0.5
    # A rounded square tile, shaded from the brand colour at the top to a darker one below.
    tile = coverage(rounded_rect_distance(x, y, s / 2, s / 2, s * 0.47, s * 0.47, s * 0.21))
    colour = mix(BRAND, BRAND_DARK, y / s)
    # The envelope's body.
    half_w, half_h = s * 0.31, s * 0.215
    cx, cy = s / 2, s * 0.52
    body = coverage(rounded_rect_distance(x, y, cx, cy, half_w, half_h, max(s * 0.045, 1.0)))
    # The flap: a V from the upper corners to a point below the middle, drawn in the tile colour.
    stroke = max(s * 0.045, 1.1)
    left, right, top = cx - half_w, cx + half_w, cy - half_h
    tip_x, tip_y = cx, cy + half_h * 0.18
    flap = min(segment_distance(x, y, left + stroke * 0.4, top + stroke * 0.4, tip_x, tip_y),
               segment_distance(x, y, right - stroke * 0.4, top + stroke * 0.4, tip_x, tip_y))
    flap_cover = coverage(flap - stroke / 2) * body
    colour = mix(colour, PAPER, body)
    colour = mix(colour, mix(BRAND, BRAND_DARK, y / s), flap_cover)
    return tuple(int(round(c)) for c in colour) + (int(round(tile * 255)),)


def render(size):
    rows = []
    for py in range(size):
        row = bytearray(b"\x00")  # PNG filter type None
        for px in range(size):
            row.extend(draw_pixel(size, px, py))
        rows.append(bytes(row))
    return b"".join(rows)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(size, raw):
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def encode_ico(pngs):
    """An ICO file whose entries are PNG images, in the order given."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    entries, images = b"", b""
    for size, data in pngs:
        side = 0 if size >= 256 else size  # 0 stands for 256 in the directory
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        images += data
        offset += len(data)
    return header + entries + images


def encode_icns(pngs):
    """An ICNS file with PNG entries under the types that macOS reads as PNG."""
    types = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b""
    for size, data in pngs:
        body += types[size] + struct.pack(">I", 8 + len(data)) + data
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "icons")
    os.makedirs(out, exist_ok=True)
    sizes = (16, 24, 32, 48, 64, 128, 256, 512)
    png = {size: encode_png(size, render(size)) for size in sizes}
    files = {
        "32x32.png": png[32],
        "128x128.png": png[128],
        "128x128@2x.png": png[256],
        "icon.ico": encode_ico([(s, png[s]) for s in (16, 24, 32, 48, 64, 256)]),
        "icon.icns": encode_icns([(s, png[s]) for s in (16, 32, 64, 128, 256, 512)]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
