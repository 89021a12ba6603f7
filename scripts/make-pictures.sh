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
    if python3 "$here/make-pictures/icon.py" "$tmp/icon32q.ppm" "$tmp/icon32q.pgm" "$pics/quorvaine.ico" \
        "$pics/quorvaine-icon.png"; then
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

python3 "$here/make-pictures/check.py" "$pics" "$jpeg_quality" "$jpeg_interlace"
