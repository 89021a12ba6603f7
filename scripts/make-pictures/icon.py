#!/usr/bin/env python3
"""Writes the tool's icon from a 32 x 32 picture quantised by ImageMagick:
quorvaine.ico (one image, 16 colours, 4 bits per pixel, and its AND mask) and
quorvaine-icon.png with the same pixels.

    icon.py RGB.ppm ALPHA.pgm OUT.ico OUT.png

Exits 3 when the picture has more than 15 colours besides black: the caller
then asks ImageMagick for fewer. Standard library only.
"""
import struct
import sys
import zlib

ppm_path, pgm_path, ico_path, png_path = sys.argv[1:5]


def read_pnm(path, magic):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:  # magic, width, height, maxval
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != magic or int(fields[3]) != 255:
        sys.exit(f"{path}: not an 8-bit {magic.decode()} file")
    return int(fields[1]), int(fields[2]), data[pos:]


w, h, rgb = read_pnm(ppm_path, b"P6")
aw, ah, alpha = read_pnm(pgm_path, b"P5")
if (w, h) != (32, 32) or (aw, ah) != (32, 32):
    sys.exit("icon: expected 32 x 32 pixels")

pixels = []  # None for a transparent pixel, else (r, g, b)
for i in range(w * h):
    if alpha[i] < 128:
        pixels.append(None)
    else:
        pixels.append(tuple(rgb[3 * i:3 * i + 3]))

black = (0, 0, 0)
colours = sorted({p for p in pixels if p is not None and p != black},
                 key=lambda c: (0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2], c))
if len(colours) > 15:
    sys.exit(3)  # too many colours: the caller asks ImageMagick for fewer
palette = [black] + colours + [black] * (15 - len(colours))
index = {c: i for i, c in enumerate(palette) if i == 0 or c != black}

# XOR image: 4 bits per pixel, rows bottom-up, 16 bytes a row (already a multiple of 4).
xor = bytearray()
# AND mask: 1 bit per pixel, 1 = transparent, rows bottom-up, 4 bytes a row.
mask = bytearray()
for y in reversed(range(h)):
    row = [pixels[y * w + x] for x in range(w)]
    idx = [0 if p is None else index[p] for p in row]
    xor += bytes((idx[x] << 4) | idx[x + 1] for x in range(0, w, 2))
    bits = 0
    for x, p in enumerate(row):
        bits = (bits << 1) | (1 if p is None else 0)
    mask += bits.to_bytes(4, "big")

header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
image = header + pal + bytes(xor) + bytes(mask)
icondir = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(image), 6 + 16)
with open(ico_path, "wb") as f:
    f.write(icondir + entry + image)

# The same pixels as a PNG (8-bit RGBA), written here so that it carries no date.
raw = bytearray()
for y in range(h):
    raw.append(0)  # filter: none
    for x in range(w):
        p = pixels[y * w + x]
        raw += bytes((0, 0, 0, 0)) if p is None else bytes(p + (255,))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


with open(png_path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))
