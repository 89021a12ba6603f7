#!/usr/bin/env bash
# Regenerates the tool's pictures in ui/pictures/ from their SVG sources, then checks
# every generated file and prints one summary line for each.
#
#   kelvaro-logo.svg   -> kelvaro-logo.jpg     645 x 442, baseline JPEG, 3 components, quality 90
#   card-reader.svg    -> card-reader.bmp      978 x 906, uncompressed 24-bit BMP (BI_RGB)
#   quorvaine-icon.svg -> quorvaine.ico        one 32 x 32 image, 16 colours (4 bpp) + AND mask
#                         quorvaine-icon.png   32 x 32, the same pixels as the ICO
#                         quorvaine-256.png    256 x 256, full colour
#
# The generated files are committed, so building the tool needs none of these tools.
# Tools (Debian packages): rsvg-convert (librsvg2-bin), convert/identify/compare
# (imagemagick), python3 (python3; standard library only).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pics=$(cd "$here/../ui/pictures" && pwd)

missing=0
need() {
    if ! command -v "$1" >/dev/null 2>&1; then
        echo "make-pictures: '$1' not found: install the Debian package '$2' (apt-get install $2)" >&2
        missing=1
    fi
}
need rsvg-convert librsvg2-bin
need convert imagemagick
need identify imagemagick
need compare imagemagick
need python3 python3
if [ "$missing" -ne 0 ]; then
    exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# --- logo: baseline JPEG, 3 components (YCbCr), 4:2:0, quality 90, no metadata ---------------
rsvg-convert -w 645 -h 442 -o "$tmp/logo.png" "$pics/kelvaro-logo.svg"
convert "$tmp/logo.png" -background white -alpha remove -alpha off \
    -colorspace sRGB -type TrueColor -strip -interlace none \
    -sampling-factor 2x2 -quality 90 "JPEG:$pics/kelvaro-logo.jpg"

# --- card reader: uncompressed 24-bit BMP on the window's grey --------------------------------
rsvg-convert -w 978 -h 906 -o "$tmp/reader.png" "$pics/card-reader.svg"
convert "$tmp/reader.png" -background '#f0f0f0' -alpha remove -alpha off \
    -type TrueColor -strip "BMP3:$pics/card-reader.bmp"

# --- icons ---------------------------------------------------------------------------------
rsvg-convert -w 256 -h 256 -o "$pics/quorvaine-256.png" "$pics/quorvaine-icon.svg"
rsvg-convert -w 32 -h 32 -o "$tmp/icon32.png" "$pics/quorvaine-icon.svg"

# Transparency becomes on/off (the ICO's AND mask), then at most 15 opaque colours are kept:
# the 16th palette entry is black, the colour an icon's transparent pixels must carry.
# ImageMagick counts "transparent" as one of the colours it is asked for.
ok=0
for n in 16 15 14 13 12; do
    convert "$tmp/icon32.png" -channel A -threshold 50% +channel +dither -colors "$n" \
        "PNG32:$tmp/icon32q.png"
    convert "$tmp/icon32q.png" -alpha extract "PGM:$tmp/icon32q.pgm"
    convert "$tmp/icon32q.png" -alpha off "PPM:$tmp/icon32q.ppm"
    if python3 - "$tmp/icon32q.ppm" "$tmp/icon32q.pgm" "$pics/quorvaine.ico" "$pics/quorvaine-icon.png" <<'PY'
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
PY
    then
        ok=1
        break
    else
        rc=$?
        if [ "$rc" -ne 3 ]; then
            exit "$rc"
        fi
    fi
done
if [ "$ok" -ne 1 ]; then
    echo "make-pictures: could not bring the icon down to 16 colours" >&2
    exit 1
fi

# --- checks -----------------------------------------------------------------------------------
# The 32 x 32 PNG must show exactly what the ICO shows.
diff_pixels=$(compare -metric AE "$pics/quorvaine.ico" "$pics/quorvaine-icon.png" null: 2>&1 || true)
if [ "$diff_pixels" != "0" ]; then
    echo "make-pictures: quorvaine-icon.png differs from quorvaine.ico ($diff_pixels pixels)" >&2
    exit 1
fi

# ImageMagick's own reading of each file, for the summary.
im() { identify -format "$1" "$2" 2>/dev/null | head -n 1; }
jpeg_quality=$(im '%Q' "$pics/kelvaro-logo.jpg")
jpeg_interlace=$(im '%[interlace]' "$pics/kelvaro-logo.jpg")

python3 - "$pics" "$jpeg_quality" "$jpeg_interlace" <<'PY'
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
PY
