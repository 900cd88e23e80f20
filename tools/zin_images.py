#!/usr/bin/python3
"""Writes the UI host's image fixtures (TGA, PNG, JPEG) with Pillow into OUTDIR.

For every image NAME it writes NAME (the file as Pillow saves it) and NAME.rgba: the pixels as
Pillow reads them back, top row first, four bytes R, G, B, A each (grey and RGB images opaque).

    zin_images.py OUTDIR
"""
import os
import sys

from PIL import Image


def pattern(mode, width, height):
    image = Image.new(mode, (width, height))
    for y in range(height):
        for x in range(width):
            r, g, b = (x * 53 + y * 7) % 256, (y * 71 + 20) % 256, (x * y * 13 + 90) % 256
            a = 255 if (x + y) % 3 else 96 + x * 8
            if mode == "L":
                image.putpixel((x, y), r)
            elif mode == "RGB":
                image.putpixel((x, y), (r, g, b))
            else:
                image.putpixel((x, y), (r, g, b, a))
    # A run of equal pixels, so that run-length files hold both packet kinds.
    for x in range(width):
        image.putpixel((x, 0), image.getpixel((0, 0)))
    return image


IMAGES = [
    # name, mode, size, save options
    ("rgb.tga", "RGB", (8, 4), {}),
    ("rgba.tga", "RGBA", (8, 4), {}),
    ("grey.tga", "L", (4, 8), {}),
    ("rgb_rle.tga", "RGB", (16, 8), {"compression": "tga_rle"}),
    ("rgba_rle.tga", "RGBA", (8, 8), {"compression": "tga_rle"}),
    ("photo.png", "RGBA", (5, 3), {}),
    ("photo.jpg", "RGB", (6, 6), {"quality": 95}),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, mode, (width, height), options in IMAGES:
        path = os.path.join(out, name)
        pattern(mode, width, height).save(path, **options)
        with Image.open(path) as again:
            rgba = again.convert("RGBA").tobytes()
        with open(path + ".rgba", "wb") as f:
            f.write(rgba)


if __name__ == "__main__":
    main()
