#!/usr/bin/env python3
"""Draws the close-button images and the program icon; run by hand, the outputs are committed."""
import struct
import zlib

SUPERSAMPLE = 4


def png(width, height, pixels):
    """Encodes RGBA rows (lists of (r, g, b, a)) as a PNG file."""
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def render(width, height, background, shape, colour):
    """Fills the background, then blends colour wherever shape(x, y) holds, supersampled for smooth edges."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            hits = sum(
                shape(x + (i + 0.5) / SUPERSAMPLE, y + (j + 0.5) / SUPERSAMPLE)
                for i in range(SUPERSAMPLE)
                for j in range(SUPERSAMPLE)
            )
            cover = hits / SUPERSAMPLE ** 2
            bg = background(x + 0.5, y + 0.5)
            alpha = cover * 255 + bg[3] * (1 - cover)
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            mix = [(colour[k] * cover * 255 + bg[k] * bg[3] * (1 - cover)) / alpha for k in range(3)]
            row.append(tuple(int(round(v)) for v in mix) + (int(round(alpha)),))
        rows.append(row)
    return rows


def cross(cx, cy, half, thickness):
    def inside(x, y):
        dx, dy = x - cx, y - cy
        if max(abs(dx), abs(dy)) > half:
            return False
        return abs(dx - dy) / 1.4142 <= thickness / 2 or abs(dx + dy) / 1.4142 <= thickness / 2
    return inside


def solid(rgba):
    return lambda x, y: rgba


def rounded(width, height, radius, rgba):
    def colour(x, y):
        cx = min(max(x, radius), width - radius)
        cy = min(max(y, radius), height - radius)
        return rgba if (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 else (0, 0, 0, 0)
    return colour


def arrow(size):
    """A downward arrow onto a bar: the program icon's sign for 'update'."""
    s = size / 32.0

    def inside(x, y):
        x, y = x / s, y / s
        shaft = 13.5 <= x <= 18.5 and 6 <= y <= 17
        head = 17 <= y <= 24 and abs(x - 16) <= (24 - y) * 1.15
        bar = 8 <= x <= 24 and 25.5 <= y <= 27.5
        return shaft or head or bar
    return inside


def ico(images):
    """Packs (size, png bytes) pairs into an .ico file with PNG entries."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, body in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(body), offset + len(data))
        data += body
    return header + entries + data


def main():
    white = (255, 255, 255)
    mark = cross(15, 13.5, 5, 1.6)
    states = {
        "close_normal.png": solid((0, 0, 0, 0)),
        "close_hover.png": solid((232, 17, 35, 255)),
        "close_pressed.png": solid((241, 112, 122, 255)),
    }
    for name, background in states.items():
        with open(name, "wb") as out:
            out.write(png(30, 27, render(30, 27, background, mark, white)))
    icons = []
    for size in (16, 32, 48):
        body = render(size, size, rounded(size, size, size / 6, (18, 150, 219, 255)), arrow(size), white)
        icons.append((size, png(size, size, body)))
    with open("update.ico", "wb") as out:
        out.write(ico(icons))


if __name__ == "__main__":
    main()
