#!/usr/bin/python3
"""Draws dirhound's icons: a light-blue magnifying glass (a ring with a short
handle towards the lower right) on a dark charcoal disc.

    scripts/draw-icons.py            # writes resources/identity-icon.png,
                                     # resources/icons/app-<N>.png and
                                     # resources/dirhound.ico

Run with Debian's python3 and python3-pil. The output is deterministic, so
the committed PNGs can be checked against a fresh drawing.
"""
import os
import sys

from PIL import Image, ImageDraw, PngImagePlugin

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "..", "resources")

CHARCOAL = (38, 40, 44, 255)
BLUE = (96, 205, 255, 255)


def draw_glass(size, rounded_square=False):
    """The glass drawn at 8x and scaled down, for smooth edges."""
    s = size * 8
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    if rounded_square:
        d.rounded_rectangle((0, 0, s - 1, s - 1), radius=s // 5, fill=CHARCOAL)
    else:
        d.ellipse((0, 0, s - 1, s - 1), fill=CHARCOAL)
    # Ring centred a little up and left, handle towards the lower right.
    cx, cy, r = s * 0.43, s * 0.43, s * 0.22
    w = max(int(s * 0.09), 1)
    d.ellipse((cx - r, cy - r, cx + r, cy + r), outline=BLUE, width=w)
    hx0, hy0 = cx + r * 0.72, cy + r * 0.72
    hx1, hy1 = s * 0.76, s * 0.76
    d.line((hx0, hy0, hx1, hy1), fill=BLUE, width=int(w * 1.35))
    return img.resize((size, size), Image.LANCZOS)


def save_png(img, path):
    info = PngImagePlugin.PngInfo()
    info.add_text("Software", "dirhound scripts/draw-icons.py")
    # 72 dpi as pixels per metre in the pHYs chunk.
    img.save(path, "PNG", pnginfo=info, dpi=(72, 72), optimize=True)


ICO_SIZES = (256, 128, 64, 48, 32, 16)


def write_ico(path):
    """The Windows icon file: the six app-<N>.png images as they are,
    PNG-compressed entries of 32-bit RGBA, largest first."""
    import struct

    images = []
    for n in ICO_SIZES:
        with open(os.path.join(RESOURCES, "icons", f"app-{n}.png"), "rb") as f:
            images.append((n, f.read()))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for n, png in images:
        side = 0 if n >= 256 else n  # 0 stands for 256 in the directory
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        data += png
    with open(path, "wb") as f:
        f.write(header + entries + data)


def main():
    os.makedirs(RESOURCES, exist_ok=True)
    save_png(draw_glass(16), os.path.join(RESOURCES, "identity-icon.png"))
    for n in (256, 128, 64, 48, 32, 16):
        os.makedirs(os.path.join(RESOURCES, "icons"), exist_ok=True)
        save_png(draw_glass(n, rounded_square=True), os.path.join(RESOURCES, "icons", f"app-{n}.png"))
    write_ico(os.path.join(RESOURCES, "dirhound.ico"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
