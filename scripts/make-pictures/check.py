#!/usr/bin/env python3
"""Checks every generated picture in PICTURES-FOLDER and prints one summary
line for each; exits 1 with what is wrong otherwise. QUALITY and INTERLACE
are ImageMagick's reading of the JPEG (identify's %Q and %[interlace]).

    check.py PICTURES-FOLDER QUALITY INTERLACE

Standard library only.
"""
import os
import struct
import sys

pics, jpeg_quality, jpeg_interlace = sys.argv[1:4]
failed = []


def check(name, condition, what):
    if not condition:
        failed.append(f"{name}: {what}")


def jpeg(name, want_w, want_h, max_bytes):
    path = os.path.join(pics, name)
    data = open(path, "rb").read()
    check(name, data[:2] == b"\xff\xd8", "not a JPEG")
    pos, sof, app = 2, None, []
    while pos + 4 <= len(data) and data[pos] == 0xFF:
        marker = data[pos + 1]
        if marker == 0xFF:
            pos += 1
            continue
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if 0xE1 <= marker <= 0xEF or marker == 0xFE:
            app.append(marker)
        if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            sof = (marker,) + struct.unpack(">BHHB", data[pos + 4:pos + 10])
            comps = [data[pos + 10 + 3 * i:pos + 13 + 3 * i] for i in range(sof[4])]
        if marker == 0xDA:
            break
        pos += 2 + length
    if sof is None:
        sys.exit(f"make-pictures: {name}: no frame header")
    marker, bits, h, w, ncomp = sof
    check(name, marker == 0xC0, f"frame type 0x{marker:02X}, not baseline (0xC0)")
    check(name, (w, h) == (want_w, want_h), f"{w} x {h}, not {want_w} x {want_h}")
    check(name, ncomp == 3, f"{ncomp} components, not 3")
    check(name, bits == 8, f"{bits} bits per sample")
    check(name, not app, "metadata left in the file")
    check(name, jpeg_interlace == "None", f"interlace {jpeg_interlace}")
    check(name, len(data) < max_bytes, f"{len(data)} bytes, over {max_bytes}")
    sampling = ",".join(f"{c[1] >> 4}x{c[1] & 15}" for c in comps)
    kind = "baseline JPEG (SOF0)" if marker == 0xC0 else f"JPEG frame SOF{marker - 0xC0}"
    print(f"{name}: {w} x {h}, {kind}, {ncomp} components x {bits} bits, "
          f"sampling {sampling}, quality {jpeg_quality}, {len(data)} bytes")


def bmp(name, want_w, want_h):
    path = os.path.join(pics, name)
    data = open(path, "rb").read()
    check(name, data[:2] == b"BM", "not a BMP")
    file_size, offset = struct.unpack("<I4xI", data[2:14])
    size, w, h, planes, bpp, compression = struct.unpack("<IiiHHI", data[14:34])
    row = (w * bpp + 31) // 32 * 4
    check(name, size == 40, f"info header of {size} bytes, not BITMAPINFOHEADER")
    check(name, (w, abs(h)) == (want_w, want_h), f"{w} x {h}, not {want_w} x {want_h}")
    check(name, planes == 1 and bpp == 24, f"{bpp} bits per pixel, not 24")
    check(name, compression == 0, f"compression {compression}, not BI_RGB")
    check(name, file_size == len(data) == offset + row * abs(h), "size does not match the pixels")
    kind = "BITMAPINFOHEADER" if size == 40 else f"{size}-byte info header"
    packing = "BI_RGB (uncompressed)" if compression == 0 else f"compression {compression}"
    print(f"{name}: {w} x {abs(h)}, BMP ({kind}, {packing}), "
          f"{bpp} bits per pixel, {len(data)} bytes")


def ico(name):
    path = os.path.join(pics, name)
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    check(name, (reserved, kind, count) == (0, 1, 1), "not an icon file with one image")
    w, h, ncolours, _, planes, bpp, length, offset = struct.unpack("<BBBBHHII", data[6:22])
    size, bw, bh, bplanes, bbpp, compression, _, _, _, used, _ = \
        struct.unpack("<IiiHHIIiiII", data[offset:offset + 40])
    check(name, (w, h) == (32, 32) and (bw, bh) == (32, 64), "not 32 x 32")
    check(name, size == 40 and bplanes == 1 and compression == 0, "unexpected bitmap header")
    check(name, bpp == 4 and bbpp == 4 and ncolours == 16, f"biBitCount {bbpp}, not 4")
    expected = 40 + 16 * 4 + 32 * 16 + 32 * 4  # header, palette, 4-bpp pixels, AND mask
    check(name, length == expected and offset + length == len(data), "image size does not add up")
    mask = data[offset + 40 + 64 + 32 * 16:offset + length]
    clear = sum(bin(b).count("1") for b in mask)
    check(name, 0 < clear < 32 * 32, "AND mask is all one value")
    print(f"{name}: 1 image, {bw} x {bh // 2}, {ncolours} colours (biBitCount {bbpp}) "
          f"+ AND mask ({clear} transparent pixels), {len(data)} bytes")


def png(name, want):
    path = os.path.join(pics, name)
    data = open(path, "rb").read()
    check(name, data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", "not a PNG")
    w, h, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    check(name, (w, h) == (want, want), f"{w} x {h}, not {want} x {want}")
    check(name, colour_type == 6 and depth == 8, "not 8-bit RGBA")
    print(f"{name}: {w} x {h}, PNG 8-bit RGBA, {len(data)} bytes")


jpeg("kelvaro-logo.jpg", 645, 442, 150 * 1024)
bmp("card-reader.bmp", 978, 906)
ico("quorvaine.ico")
png("quorvaine-icon.png", 32)
png("quorvaine-256.png", 256)
if failed:
    for line in failed:
        print("make-pictures: " + line, file=sys.stderr)
    sys.exit(1)
