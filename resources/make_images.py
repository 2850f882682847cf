#!/usr/bin/env python3
"""Draws the close-button images and the program icon; run by hand, the outputs are committed.

The close button is 30 x 27 in the layout (pixels at 96 DPI); its images are drawn at twice that, so that the
window resizes them down at 96 and 144 DPI and shows them pixel for pixel at 192 DPI."""
import struct
import zlib

SUPERSAMPLE = 4
IMAGE_SCALE = 2  # image pixels per layout pixel, as the UI library expects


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
    k = IMAGE_SCALE
    width, height = 30 * k, 27 * k
    mark = cross(15 * k, 13.5 * k, 5 * k, 1.6 * k)
    states = {
        "close_normal.png": solid((0, 0, 0, 0)),
        "close_hover.png": solid((232, 17, 35, 255)),
        "close_pressed.png": solid((241, 112, 122, 255)),
    }
    for name, background in states.items():
        with open(name, "wb") as out:
            out.write(png(width, height, render(width, height, background, mark, white)))
    icons = []
    for size in (16, 32, 48):
        body = render(size, size, rounded(size, size, size / 6, (18, 150, 219, 255)), arrow(size), white)
        icons.append((size, png(size, size, body)))
    with open("update.ico", "wb") as out:
        out.write(ico(icons))


if __name__ == "__main__":
    main()
