#!/usr/bin/env python3
"""Draws Cindervale's own pointer and icon images and writes them into resources/.

    tools/make-resources.py [RESOURCES_DIR]

Writes HAND-M.CUR (hand pointer, 32x32, hotspot at the fingertip), drag.ico (drag pointer of the
file list), cindervale.png (256x256), cindervale-64.png, -48, -32 and -16.png (the desktop's icon
theme) and cindervale.ico (16 to 256). Every
picture is computed here from a few shapes, with the standard library only, so the output is the
same byte for byte on every run and machine.
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Raster helpers: a picture is a list of rows of (r, g, b, a) tuples, 0..255, top row first.


def blank(width, height):
    return [[(0, 0, 0, 0)] * width for _ in range(height)]


def over(dst, src):
    """Composites the colour src over dst (both straight alpha, channels 0..1)."""
    sr, sg, sb, sa = src
    dr, dg, db, da = dst
    oa = sa + da * (1 - sa)
    if oa <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    return (
        (sr * sa + dr * da * (1 - sa)) / oa,
        (sg * sa + dg * da * (1 - sa)) / oa,
        (sb * sa + db * da * (1 - sa)) / oa,
        oa,
    )


def hex_colour(text, alpha=1.0):
    text = text.lstrip("#")
    return (int(text[0:2], 16) / 255, int(text[2:4], 16) / 255, int(text[4:6], 16) / 255, alpha)


def render(size, scene, supersample):
    """Averages scene(u, v) over supersample^2 points per pixel; u and v run 0..1 over the picture."""
    picture = blank(size, size)
    n = supersample
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for j in range(n):
                for i in range(n):
                    u = (x + (i + 0.5) / n) / size
                    v = (y + (j + 0.5) / n) / size
                    r, g, b, a = scene(u, v, size)
                    # Average premultiplied so that transparent samples add no colour.
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            count = n * n
            alpha = acc[3] / count
            if alpha <= 0:
                picture[y][x] = (0, 0, 0, 0)
            else:
                picture[y][x] = (
                    round(acc[0] / acc[3] * 255),
                    round(acc[1] / acc[3] * 255),
                    round(acc[2] / acc[3] * 255),
                    round(alpha * 255),
                )
    return picture


# ---------------------------------------------------------------------------------------------
# Shapes, in picture units (0..1).


def in_rounded_rect(u, v, left, top, right, bottom, radius):
    if u < left or u > right or v < top or v > bottom:
        return False
    cx = min(max(u, left + radius), right - radius)
    cy = min(max(v, top + radius), bottom - radius)
    return (u - cx) ** 2 + (v - cy) ** 2 <= radius**2


def in_flame(u, v, cx, cy, r, tx, ty):
    """A flame: a round base of radius r at (cx, cy) that narrows and bends to a tip at (tx, ty)."""
    if v >= cy:
        return (u - cx) ** 2 + (v - cy) ** 2 <= r**2
    if v < ty:
        return False
    t = (v - ty) / (cy - ty)
    half = r * math.sin(t * math.pi / 2) ** 1.4
    centre = cx + (tx - cx) * (1 - t) ** 2
    return abs(u - centre) <= half


def in_diamond(u, v, cx, cy, r):
    return abs(u - cx) + abs(v - cy) <= r


def in_triangle(u, v, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (v - p[1]) - (q[1] - p[1]) * (u - p[0])

    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


# ---------------------------------------------------------------------------------------------
# Application icon: an ember with sparks over a spreadsheet grid.

SHEET = (0.08, 0.07, 0.76, 0.90)
SHEET_FILL = hex_colour("FBFAF4")
SHEET_EDGE = hex_colour("4A5560")
HEADER_FILL = hex_colour("2F7352")
GRID = hex_colour("AEBBC4")
SHADOW = hex_colour("000000", 0.22)
FLAME_EDGE = hex_colour("6E1A0C")
FLAME_OUTER = hex_colour("D8361B")
FLAME_MID = hex_colour("F3781F")
FLAME_CORE = hex_colour("FFD54A")
SPARK = hex_colour("FFB526")


def icon_scene(u, v, size):
    colour = (0.0, 0.0, 0.0, 0.0)
    left, top, right, bottom = SHEET
    pixel = 1.0 / size
    edge = max(0.018, 1.2 * pixel)
    radius = 0.06

    if in_rounded_rect(u - 0.025, v - 0.025, left, top, right, bottom, radius):
        colour = over(colour, SHADOW)
    if in_rounded_rect(u, v, left, top, right, bottom, radius):
        colour = over(colour, SHEET_EDGE)
    if in_rounded_rect(u, v, left + edge, top + edge, right - edge, bottom - edge, radius - edge):
        header_bottom = top + 0.16
        if v < header_bottom:
            colour = over(colour, HEADER_FILL)
        else:
            colour = over(colour, SHEET_FILL)
            # Fewer cells on small icons, so the lines stay apart.
            columns, rows = (4, 6) if size >= 48 else (3, 4)
            line = max(0.010, 0.9 * pixel)
            inner_left, inner_right = left + edge, right - edge
            inner_top, inner_bottom = header_bottom, bottom - edge
            for k in range(1, columns):
                x = inner_left + (inner_right - inner_left) * k / columns
                if abs(u - x) <= line / 2:
                    colour = over(colour, GRID)
            for k in range(1, rows):
                y = inner_top + (inner_bottom - inner_top) * k / rows
                if abs(v - y) <= line / 2:
                    colour = over(colour, GRID)

    # The ember sits over the sheet's lower right corner and leans left.
    cx, cy, r, tx, ty = 0.68, 0.72, 0.19, 0.60, 0.26
    grow = max(0.022, 1.3 * pixel)
    if in_flame(u, v, cx, cy, r + grow, tx, ty - 1.6 * grow):
        colour = over(colour, FLAME_EDGE)
    if in_flame(u, v, cx, cy, r, tx, ty):
        colour = over(colour, FLAME_OUTER)
    if in_flame(u, v, cx, cy + 0.04, r * 0.72, tx + 0.03, ty + 0.13):
        colour = over(colour, FLAME_MID)
    if in_flame(u, v, cx, cy + 0.07, r * 0.42, tx + 0.06, ty + 0.27):
        colour = over(colour, FLAME_CORE)

    for sx, sy, sr in ((0.90, 0.34, 0.045), (0.84, 0.17, 0.03), (0.95, 0.53, 0.028)):
        if in_diamond(u, v, sx, sy, sr + grow):
            colour = over(colour, FLAME_EDGE)
        if in_diamond(u, v, sx, sy, sr):
            colour = over(colour, SPARK)
    return colour


# ---------------------------------------------------------------------------------------------
# Drag pointer: a small sheet with an up and down arrow beside it.

PAGE_FILL = hex_colour("FFFFFF")
PAGE_EDGE = hex_colour("202830")
PAGE_LINE = hex_colour("7C8A96")
FOLD_FILL = hex_colour("D5DCE2")
ARROW_FILL = hex_colour("2060C0")
ARROW_EDGE = hex_colour("0C2450")


def drag_scene(u, v, size):
    colour = (0.0, 0.0, 0.0, 0.0)
    px = 1.0 / 32  # drawn on a 32-pixel grid, scaled for other sizes
    left, top, right, bottom, fold = 3 * px, 2 * px, 20 * px, 29 * px, 6 * px
    edge = 1.0 * px

    def in_page(uu, vv, inset):
        if uu < left + inset or uu > right - inset or vv < top + inset or vv > bottom - inset:
            return False
        # The folded corner cuts the top right.
        return (uu - (right - fold)) + (top + fold - vv) <= fold - inset * 1.4

    if in_page(u, v, 0):
        colour = over(colour, PAGE_EDGE)
    if in_page(u, v, edge):
        colour = over(colour, PAGE_FILL)
        for row in range(5):
            y = (11 + 3.5 * row) * px
            line_right = (right - 3 * px) if row % 2 == 0 else (right - 6 * px)
            if y <= v <= y + 1.2 * px and left + 3 * px <= u <= line_right:
                colour = over(colour, PAGE_LINE)
    fold_a, fold_b, fold_c = (right - fold, top), (right - fold, top + fold), (right, top + fold)
    if in_triangle(u, v, fold_a, fold_b, fold_c):
        colour = over(colour, PAGE_EDGE)
        inner = (fold_a[0] + edge, fold_a[1] + 2.4 * edge)
        if in_triangle(u, v, inner, (fold_b[0] + edge, fold_b[1] - edge), (fold_c[0] - 2.4 * edge, fold_c[1] - edge)):
            colour = over(colour, FOLD_FILL)

    # Up and down arrow on the right.
    ax = 26.5 * px
    head_w, head_h = 5.0 * px, 6.0 * px
    shaft_half = 1.3 * px

    def in_arrow(uu, vv, grow):
        up = in_triangle(uu, vv, (ax, 3 * px - 1.6 * grow), (ax - head_w - grow, 3 * px + head_h + grow),
                         (ax + head_w + grow, 3 * px + head_h + grow))
        down = in_triangle(uu, vv, (ax, 29 * px + 1.6 * grow), (ax - head_w - grow, 29 * px - head_h - grow),
                           (ax + head_w + grow, 29 * px - head_h - grow))
        shaft = abs(uu - ax) <= shaft_half + grow and 3 * px + head_h - 0.5 * px <= vv <= 29 * px - head_h + 0.5 * px
        return up or down or shaft

    if in_arrow(u, v, edge):
        colour = over(colour, ARROW_EDGE)
    if in_arrow(u, v, 0):
        colour = over(colour, ARROW_FILL)
    return colour


# ---------------------------------------------------------------------------------------------
# Hand pointer: crisp pixel art (no blending), black outline around a white hand.

HAND_SIZE = 32


def hand_mask():
    """Pixels covered by the hand: index finger up, three folded fingers, thumb, palm, cuff."""

    def covered(x, y):
        u, v = x + 0.5, y + 0.5
        index = in_rounded_rect(u, v, 9, 2, 13.5, 19, 2.25)
        middle = in_rounded_rect(u, v, 13.5, 9, 17.5, 19, 2.0)
        ring = in_rounded_rect(u, v, 17.5, 10, 21.5, 19, 2.0)
        little = in_rounded_rect(u, v, 21.5, 12, 25, 19, 1.75)
        palm = in_rounded_rect(u, v, 9, 15, 25, 27, 3.0)
        thumb_dx, thumb_dy = u - 6.5, v - 16.5
        # A capsule slanting from the palm up and out to the left.
        t = max(0.0, min(1.0, (thumb_dx * 0.6 + thumb_dy * 0.8 + 0.0) / 7.0))
        thumb = (thumb_dx - 0.6 * 7.0 * t) ** 2 + (thumb_dy - 0.8 * 7.0 * t) ** 2 <= 2.1**2
        cuff = 11 <= u <= 23 and 26 <= v <= 30
        return index or middle or ring or little or palm or thumb or cuff

    return [[covered(x, y) for x in range(HAND_SIZE)] for y in range(HAND_SIZE)]


def hand_picture():
    mask = hand_mask()
    black, white, clear = (0, 0, 0, 255), (255, 255, 255, 255), (0, 0, 0, 0)
    picture = blank(HAND_SIZE, HAND_SIZE)
    for y in range(HAND_SIZE):
        for x in range(HAND_SIZE):
            if mask[y][x]:
                picture[y][x] = white
                continue
            near = any(
                0 <= y + dy < HAND_SIZE and 0 <= x + dx < HAND_SIZE and mask[y + dy][x + dx]
                for dy in (-1, 0, 1)
                for dx in (-1, 0, 1)
            )
            picture[y][x] = black if near else clear
    # Creases between the folded fingers, the first knuckle of the index finger and the cuff seam.
    for x, y0, y1 in ((13, 10, 16), (17, 11, 16), (21, 13, 17)):
        for y in range(y0, y1 + 1):
            picture[y][x] = black
    for x in range(11, 23):
        picture[26][x] = black
    return picture


def hand_hotspot(picture):
    """The fingertip: the middle of the topmost outline row."""
    for y, row in enumerate(picture):
        xs = [x for x, pixel in enumerate(row) if pixel[3] != 0]
        if xs:
            return (xs[0] + xs[-1]) // 2, y
    raise ValueError("empty picture")


# ---------------------------------------------------------------------------------------------
# File formats.


def png_bytes(picture):
    height, width = len(picture), len(picture[0])
    raw = bytearray()
    for row in picture:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + chunk(b"IEND", b"")
    )


def dib_bytes(picture):
    """A 32-bit BGRA device-independent bitmap with its AND mask, as icon and cursor files hold it."""
    height, width = len(picture), len(picture[0])
    mask_stride = ((width + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = bytearray()
    mask = bytearray()
    for row in reversed(picture):  # bottom-up
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            colours += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colours) + bytes(mask)


def icon_file_bytes(entries, kind):
    """entries: (width, height, data, field_a, field_b); kind 1 = icon, 2 = cursor.

    For an icon field_a and field_b are planes and bits per pixel; for a cursor they are the
    hotspot's x and y.
    """
    out = bytearray(struct.pack("<HHH", 0, kind, len(entries)))
    offset = 6 + 16 * len(entries)
    for width, height, data, field_a, field_b in entries:
        out += struct.pack(
            "<BBBBHHII", width % 256, height % 256, 0, 0, field_a, field_b, len(data), offset
        )
        offset += len(data)
    for entry in entries:
        out += entry[2]
    return bytes(out)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)
    print(f"{path}: {len(data)} bytes")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources")
    out_dir = os.path.normpath(out_dir)

    hand = hand_picture()
    hot_x, hot_y = hand_hotspot(hand)
    write(
        os.path.join(out_dir, "HAND-M.CUR"),
        icon_file_bytes([(HAND_SIZE, HAND_SIZE, dib_bytes(hand), hot_x, hot_y)], 2),
    )
    print(f"  hotspot {hot_x},{hot_y}")

    drag_entries = []
    for size in (32, 16):
        drag_entries.append((size, size, dib_bytes(render(size, drag_scene, 4)), 1, 32))
    write(os.path.join(out_dir, "drag.ico"), icon_file_bytes(drag_entries, 1))

    icons = {size: render(size, icon_scene, 4 if size < 256 else 3) for size in (256, 64, 48, 32, 16)}
    write(os.path.join(out_dir, "cindervale.png"), png_bytes(icons[256]))
    # One PNG per size for the desktop's icon theme (share/icons/hicolor/<size>/apps).
    for size in (64, 48, 32, 16):
        write(os.path.join(out_dir, f"cindervale-{size}.png"), png_bytes(icons[size]))
    # Small sizes as bitmaps, the large one as PNG, the usual layout of a modern icon file.
    ico_entries = [(256, 256, png_bytes(icons[256]), 1, 32)]
    for size in (64, 48, 32, 16):
        ico_entries.append((size, size, dib_bytes(icons[size]), 1, 32))
    write(os.path.join(out_dir, "cindervale.ico"), icon_file_bytes(ico_entries, 1))


if __name__ == "__main__":
    main()
