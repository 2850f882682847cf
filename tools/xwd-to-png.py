#!/usr/bin/env python3
"""Saves an X screen dump (XWD, as Xvfb -fbdir keeps its screen) as a PNG, whole or a rectangle of it, with the
standard library alone: the 32-bit guest of tools/vm32.sh has no image tools.
Usage: xwd-to-png.py <screen.xwd> <out.png> [x y width height]"""
import struct
import sys
import zlib


def read_screen(path):
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, _depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line, colours = header[7], header[11], header[12], header[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel != 32:
        sys.exit(f"{path}: not a 32-bit ZPixmap screen dump (version {version}, format {pixmap_format}, "
                 f"{bits_per_pixel} bits a pixel)")
    return data, header_size + colours * 12, width, height, bytes_per_line, byte_order


def main():
    if len(sys.argv) not in (3, 7):
        sys.exit(__doc__)
    data, start, width, height, stride, byte_order = read_screen(sys.argv[1])
    x, y, w, h = (int(v) for v in sys.argv[3:7]) if len(sys.argv) == 7 else (0, 0, width, height)
    x, y = max(0, min(x, width - 1)), max(0, min(y, height - 1))
    w, h = min(w, width - x), min(h, height - y)
    rows = []
    for row in range(y, y + h):
        line = data[start + row * stride + x * 4: start + row * stride + (x + w) * 4]
        rgb = bytearray(w * 3)
        if byte_order == 0:  # least significant byte first: blue, green, red, unused
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        else:                # unused, red, green, blue
            rgb[0::3], rgb[1::3], rgb[2::3] = line[1::4], line[2::4], line[3::4]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(sys.argv[2], "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
