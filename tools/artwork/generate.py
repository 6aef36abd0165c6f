#!/usr/bin/env python3
"""Draws the installer's pictures into qml/assets. The output is committed; rerun after a change.

Usage: generate.py [<repo>/qml/assets]
Needs Debian's python3-pil (run with the system interpreter, /usr/bin/python3).

Raster pictures are drawn at SUPERSAMPLE times their size and reduced, which gives smooth edges;
every random choice is seeded, so a rerun reproduces the same files byte for byte.
"""
import io
import math
import os
import random
import struct
import sys

from PIL import Image, ImageDraw

SUPERSAMPLE = 4
BLUE = (0, 102, 254)          # #0066FE, the brand blue of buttons, logo and glow
STAR_BLUE = (0, 102, 255)     # #0066FF, background strokes and stars
LIGHT = (234, 242, 255)       # #EAF2FF
BADGE_RED = (255, 67, 55)     # #FF4337
WHITE = (255, 255, 255)


# ---------------------------------------------------------------- drawing helpers

class Canvas:
    """An RGBA picture drawn in output pixels on a supersampled surface."""

    def __init__(self, width, height, scale=SUPERSAMPLE):
        self.width, self.height, self.scale = width, height, scale
        self.image = Image.new("RGBA", (width * scale, height * scale), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)

    def _pts(self, points):
        return [(x * self.scale, y * self.scale) for x, y in points]

    def polygon(self, points, fill):
        self.draw.polygon(self._pts(points), fill=fill)

    def rect(self, x0, y0, x1, y1, fill, radius=0):
        s = self.scale
        if radius:
            self.draw.rounded_rectangle((x0 * s, y0 * s, x1 * s, y1 * s), radius * s, fill=fill)
        else:
            self.draw.rectangle((x0 * s, y0 * s, x1 * s, y1 * s), fill=fill)

    def ellipse(self, cx, cy, rx, ry, fill):
        s = self.scale
        self.draw.ellipse(((cx - rx) * s, (cy - ry) * s, (cx + rx) * s, (cy + ry) * s), fill=fill)

    def line(self, points, fill, width):
        self.draw.line(self._pts(points), fill=fill, width=max(1, round(width * self.scale)),
                       joint="curve")
        r = width / 2  # round caps
        for x, y in (points[0], points[-1]):
            self.ellipse(x, y, r, r, fill)

    def overlay(self, other):
        self.image = Image.alpha_composite(self.image, other.image)
        self.draw = ImageDraw.Draw(self.image)

    def result(self):
        # Reduce in premultiplied form so transparent pixels do not darken the edges.
        small = self.image.convert("RGBa").resize((self.width, self.height), Image.LANCZOS)
        return small.convert("RGBA")


def rounded_polygon(corners, radius, steps=6):
    """The outline of a convex polygon whose corners are rounded with the given radius."""
    out = []
    n = len(corners)
    for i in range(n):
        p_prev, p, p_next = corners[i - 1], corners[i], corners[(i + 1) % n]
        v1 = (p_prev[0] - p[0], p_prev[1] - p[1])
        v2 = (p_next[0] - p[0], p_next[1] - p[1])
        l1, l2 = math.hypot(*v1), math.hypot(*v2)
        u1, u2 = (v1[0] / l1, v1[1] / l1), (v2[0] / l2, v2[1] / l2)
        angle = math.acos(max(-1.0, min(1.0, u1[0] * u2[0] + u1[1] * u2[1])))
        cut = radius / math.tan(angle / 2)
        a = (p[0] + u1[0] * cut, p[1] + u1[1] * cut)
        b = (p[0] + u2[0] * cut, p[1] + u2[1] * cut)
        bis = (u1[0] + u2[0], u1[1] + u2[1])
        bl = math.hypot(*bis)
        dist = radius / math.sin(angle / 2)
        c = (p[0] + bis[0] / bl * dist, p[1] + bis[1] / bl * dist)
        a0 = math.atan2(a[1] - c[1], a[0] - c[0])
        a1 = math.atan2(b[1] - c[1], b[0] - c[0])
        delta = (a1 - a0 + math.pi) % (2 * math.pi) - math.pi
        for k in range(steps + 1):
            t = a0 + delta * k / steps
            out.append((c[0] + radius * math.cos(t), c[1] + radius * math.sin(t)))
    return out


def rotate(points, angle_deg, centre):
    a = math.radians(angle_deg)
    ca, sa = math.cos(a), math.sin(a)
    cx, cy = centre
    return [(cx + (x - cx) * ca - (y - cy) * sa, cy + (x - cx) * sa + (y - cy) * ca) for x, y in points]


def svg_path(points):
    return "M" + " ".join(f"{x:.2f},{y:.2f}" for x, y in points) + "Z"


def save_png(image, path):
    image.save(path, optimize=True)


def save_png_palette(image, path, colours=64):
    """Flat artwork keeps its look with a small palette and gets much smaller."""
    quantised = image.quantize(colours, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    quantised.save(path, optimize=True)


def exclamation_badge(c, cx, cy, r, colour=BADGE_RED):
    c.ellipse(cx, cy, r, r, colour + (255,))
    c.rect(cx - r * 0.13, cy - r * 0.58, cx + r * 0.13, cy + r * 0.18, WHITE + (255,), radius=r * 0.12)
    c.ellipse(cx, cy + r * 0.45, r * 0.15, r * 0.15, WHITE + (255,))


def soft_shadow(c, cx, cy, rx, ry, alpha=70):
    """A flat ellipse under an object, drawn in a few rings so its edge fades."""
    for k in range(6):
        f = 1 - k / 6
        c.ellipse(cx, cy, rx * (0.6 + 0.4 * f), ry * (0.6 + 0.4 * f), (0, 0, 0, int(alpha / 6)))


# ---------------------------------------------------------------- logo and window icon

# The logo: a blue hexagon with rounded corners over a light band, the letter K cut out of the blue.
LOGO_W, LOGO_H = 36, 39
HEX_CORNERS = [(18 + 18.5 * math.cos(math.radians(a)) * 0.9, 19.5 + 19.5 * math.sin(math.radians(a)))
               for a in (-90, -30, 30, 90, 150, 210)]
HEX_OUTLINE = rounded_polygon(HEX_CORNERS, 4.0)
BAND = rotate([(0.5, 15.5), (35.5, 15.5), (35.5, 23.5), (0.5, 23.5)], -18, (18, 19.5))
BAND_OUTLINE = rounded_polygon(BAND, 2.5, steps=4)
# K as one outline, clockwise: stem, upper arm, the notch and the lower leg.
K_OUTLINE = [(12.2, 10.5), (15.9, 10.5), (15.9, 17.4), (21.4, 10.5), (25.9, 10.5), (19.8, 17.9),
             (26.2, 28.5), (21.8, 28.5), (17.4, 21.0), (15.9, 22.8), (15.9, 28.5), (12.2, 28.5)]


def logo_svg():
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="36" height="39" viewBox="0 0 36 39">\n'
        f'  <path fill="#EAF2FF" d="{svg_path(BAND_OUTLINE)}"/>\n'
        f'  <path fill="#0066FE" fill-rule="evenodd" d="{svg_path(HEX_OUTLINE)} {svg_path(K_OUTLINE)}"/>\n'
        '</svg>\n')


def logo_raster(size):
    """The logo drawn square (centred, aspect kept) for the window icon."""
    scale = 16
    c = Canvas(size, size, scale=scale)
    k = size / LOGO_H * 0.96
    ox, oy = (size - LOGO_W * k) / 2, (size - LOGO_H * k) / 2

    def place(points):
        return [(ox + x * k, oy + y * k) for x, y in points]

    c.polygon(place(BAND_OUTLINE), LIGHT + (255,))
    hexagon = Canvas(size, size, scale=scale)
    hexagon.polygon(place(HEX_OUTLINE), BLUE + (255,))
    hexagon.polygon(place(K_OUTLINE), (0, 0, 0, 0))
    c.overlay(hexagon)
    return c.result()


def write_ico(path, sizes):
    """An icon file: 32-bit DIB entries for the small sizes, PNG entries from 64 px up."""
    entries = []
    for size in sizes:
        image = logo_raster(size)
        if size >= 64:
            buf = io.BytesIO()
            image.save(buf, format="PNG", optimize=True)
            entries.append((size, buf.getvalue()))
            continue
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        rows = []
        pixels = image.load()
        for y in range(size - 1, -1, -1):
            row = bytearray()
            for x in range(size):
                r, g, b, a = pixels[x, y]
                row += bytes((b, g, r, a))
            rows.append(bytes(row))
        mask_stride = ((size + 31) // 32) * 4
        mask = bytes(mask_stride * size)  # the alpha channel decides; the AND mask stays clear
        entries.append((size, header + b"".join(rows) + mask))
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in entries:
        out += data
    with open(path, "wb") as f:
        f.write(out)


# ---------------------------------------------------------------- window background

def background():
    """Faint wide diagonal strokes in #0066FF on a transparent ground, 1600 x 2000."""
    width, height = 1600, 2000
    scale = 2
    out = Image.new("RGBA", (width * scale, height * scale), (0, 0, 0, 0))
    # (centre x, centre y, length, thickness, alpha 0..255): alpha 3..25 is 1 % to 10 %
    bands = [(350, 250, 1500, 360, 20), (1250, 650, 1700, 300, 9), (300, 1250, 1900, 420, 14),
             (1350, 1650, 1600, 340, 25), (800, 2050, 1400, 260, 5)]
    for cx, cy, length, thickness, alpha in bands:
        layer = Image.new("RGBA", out.size, (0, 0, 0, 0))
        corners = [(cx - length / 2, cy - thickness / 2), (cx + length / 2, cy - thickness / 2),
                   (cx + length / 2, cy + thickness / 2), (cx - length / 2, cy + thickness / 2)]
        shape = rounded_polygon(rotate(corners, -38, (cx, cy)), thickness * 0.45, steps=16)
        ImageDraw.Draw(layer).polygon([(x * scale, y * scale) for x, y in shape], fill=STAR_BLUE + (alpha,))
        out = Image.alpha_composite(out, layer)
    return out.convert("RGBa").resize((width, height), Image.LANCZOS).convert("RGBA")


# ---------------------------------------------------------------- glow

GLOW_ITEM = (600, 500)       # the glow item of the window
GLOW_TOP = 316               # above this row the shader's colour is nothing
GLOW_SCALE = 2               # pixels per item unit: sharp up to 200 % display scaling


def glow():
    """The window's glow as its shader computes it, for Qt Quick's software renderer, which draws no
    shaders: #0066FE at alpha 0.6 x (1 - f), f = (1.5 x the distance from (0.5, 1.3))^2 clamped to 1,
    in the item's normalised coordinates. Only rows GLOW_TOP to the bottom of the item, at twice the
    item's size: 1200 x 368. The shader's dither (half a step of noise) is left out; the picture's
    steps are three pixels or more apart at this size, too faint to band."""
    item_width, item_height = GLOW_ITEM
    width, height = item_width * GLOW_SCALE, (item_height - GLOW_TOP) * GLOW_SCALE
    alphas = bytearray(width * height)
    for y in range(height):
        v = (GLOW_TOP * GLOW_SCALE + y + 0.5) / (item_height * GLOW_SCALE)
        for x in range(width):
            u = (x + 0.5) / width
            d = 1.5 * math.hypot(u - 0.5, v - 1.3)
            f = min(d, 1.0) ** 2
            alphas[y * width + x] = round(255 * 0.6 * (1 - f))
    image = Image.new("RGBA", (width, height), BLUE + (0,))
    image.putalpha(Image.frombytes("L", (width, height), bytes(alphas)))
    return image


# ---------------------------------------------------------------- stars

def four_point_star(cx, cy, r, steps=10):
    """A four-pointed star with concave sides (an astroid-like sparkle)."""
    points = []
    for k in range(4 * steps):
        t = 2 * math.pi * k / (4 * steps)
        x = math.copysign(abs(math.cos(t)) ** 3, math.cos(t))
        y = math.copysign(abs(math.sin(t)) ** 3, math.sin(t))
        # Thicken the body a little so small stars keep some area.
        points.append((cx + r * (0.85 * x + 0.15 * math.cos(t) * 0.6),
                       cy + r * (0.85 * y + 0.15 * math.sin(t) * 0.6)))
    return points


def stars():
    """800 x 2628, about two dozen stars; the top and bottom edges join without a seam."""
    width, height = 800, 2628
    rng = random.Random(1803)
    scale = 2
    out = Image.new("RGBA", (width * scale, height * scale), (0, 0, 0, 0))
    radii = (10, 18, 30)
    placed = []
    count = 24
    rows = height / count
    for i in range(count):
        for _ in range(200):  # keep stars apart; vertical spread is even, horizontal random
            x = rng.uniform(40, width - 40)
            y = (i + rng.uniform(0.1, 0.9)) * rows
            if all(math.hypot(x - px, min(abs(y - py), height - abs(y - py))) > 150 for px, py in placed):
                break
        placed.append((x, y))
        r = radii[rng.choice((0, 0, 0, 1, 1, 2))]
        alpha = int(255 * rng.uniform(0.1, 0.7))
        layer = Image.new("RGBA", out.size, (0, 0, 0, 0))
        draw = ImageDraw.Draw(layer)
        for dy in (-height, 0, height):  # a star crossing an edge reappears at the other one
            shape = four_point_star(x, y + dy, r)
            draw.polygon([(px * scale, py * scale) for px, py in shape], fill=STAR_BLUE + (alpha,))
        out = Image.alpha_composite(out, layer)
    return out.convert("RGBa").resize((width, height), Image.LANCZOS).convert("RGBA")


# ---------------------------------------------------------------- error illustrations

def windows_version_error():
    """200 x 113: a four-pane window logo with a red exclamation badge."""
    c = Canvas(200, 113)
    soft_shadow(c, 100, 101, 52, 7)
    panes = [((226, 69, 52), (55, 12, 98, 52)), ((124, 187, 0), (102, 8, 145, 52)),
             ((0, 164, 239), (55, 56, 98, 96)), ((255, 185, 0), (102, 56, 145, 100))]
    for colour, (x0, y0, x1, y1) in panes:
        # Each pane leans: its outer top corner rises, as on a window seen slightly from the side.
        c.polygon(rounded_polygon([(x0, y0 + (4 if x0 < 100 else 0)), (x1, y0), (x1, y1),
                                   (x0, y1 - (0 if x0 < 100 else 4))], 3), colour + (255,))
    exclamation_badge(c, 146, 20, 17)
    return c.result()


def cube(c, x, y, s, top, left, right):
    """An isometric cube whose top vertex is (x, y) and edge s."""
    h = s * 0.5
    w = s * 0.866
    c.polygon([(x, y), (x + w, y + h), (x, y + 2 * h), (x - w, y + h)], top)
    c.polygon([(x - w, y + h), (x, y + 2 * h), (x, y + 2 * h + s), (x - w, y + h + s)], left)
    c.polygon([(x + w, y + h), (x, y + 2 * h), (x, y + 2 * h + s), (x + w, y + h + s)], right)


def storage_error():
    """200 x 112: a yellow folder overflowing with cubes, with a red exclamation badge."""
    c = Canvas(200, 112)
    soft_shadow(c, 100, 103, 62, 6)
    c.rect(46, 28, 96, 48, (230, 160, 20, 255), radius=5)            # folder tab
    c.rect(46, 36, 154, 100, (240, 172, 28, 255), radius=7)          # back of the folder
    blues = [((120, 170, 255, 255), (0, 102, 254, 255), (0, 78, 200, 255)),
             ((235, 240, 250, 255), (185, 195, 215, 255), (150, 160, 185, 255)),
             ((90, 220, 170, 255), (30, 175, 120, 255), (20, 140, 95, 255))]
    for i, (x, y, s) in enumerate([(72, 30, 14), (98, 22, 15), (124, 30, 13), (86, 12, 12),
                                   (112, 8, 12), (64, 52, 12), (138, 48, 12)]):
        cube(c, x, y, s, *blues[i % 3])
    c.polygon(rounded_polygon([(40, 58), (160, 58), (152, 102), (48, 102)], 6), (255, 197, 61, 255))
    c.rect(84, 72, 116, 76, (255, 224, 140, 255), radius=2)           # handle line on the front
    exclamation_badge(c, 156, 26, 16)
    return c.result()


def connection_error():
    """199 x 100: a blue plug pulled out of a dark socket."""
    c = Canvas(199, 100)
    soft_shadow(c, 100, 90, 70, 6)
    # Socket: a dark plate with two slots, on the left.
    c.rect(22, 22, 78, 78, (52, 58, 68, 255), radius=14)
    c.rect(28, 28, 72, 72, (34, 38, 45, 255), radius=10)
    c.rect(41, 40, 46, 60, (12, 14, 17, 255), radius=2)
    c.rect(54, 40, 59, 60, (12, 14, 17, 255), radius=2)
    # Plug on the right, prongs pointing at the socket, cable leaving to the right.
    c.line([(150, 50), (168, 50), (178, 60), (196, 60)], (0, 80, 205, 255), 7)
    c.rect(95, 44, 118, 47.5, (200, 208, 220, 255), radius=1.5)
    c.rect(95, 52.5, 118, 56, (200, 208, 220, 255), radius=1.5)
    c.rect(114, 32, 140, 68, (0, 102, 254, 255), radius=8)
    c.rect(136, 40, 154, 60, (0, 86, 220, 255), radius=5)
    c.rect(122, 36, 126, 64, (60, 140, 255, 255), radius=2)          # highlight
    # Small sparks in the gap.
    for (x0, y0, x1, y1) in [(83, 34, 88, 40), (84, 50, 91, 50), (83, 66, 88, 60)]:
        c.line([(x0, y0), (x1, y1)], (255, 196, 0, 255), 2.2)
    return c.result()


def firewall_error():
    """200 x 112: a red brick wall in front of a globe-patterned cube."""
    c = Canvas(200, 112)
    soft_shadow(c, 100, 104, 70, 6)
    # Cube behind the wall (isometric), blue with a globe drawn on its faces.
    x, y, s = 100, 6, 44
    cube(c, x, y, s, (96, 160, 255, 255), (0, 102, 254, 255), (0, 78, 200, 255))
    w, h = s * 0.866, s * 0.5
    grid = (190, 215, 255, 255)
    for face, sign in (("left", -1), ("right", 1)):
        # Meridians and parallels projected onto each side face.
        for k in (0.25, 0.5, 0.75):
            c.line([(x + sign * w * k, y + 2 * h - h * k + 0), (x + sign * w * k, y + 2 * h - h * k + s)],
                   grid, 1.3)
            c.line([(x, y + 2 * h + s * k), (x + sign * w, y + h + s * k)], grid, 1.3)
    c.line([(x - w * 0.5, y + h * 0.5), (x + w * 0.5, y + h * 1.5)], grid, 1.3)
    c.line([(x + w * 0.5, y + h * 0.5), (x - w * 0.5, y + h * 1.5)], grid, 1.3)
    # Brick wall in front: rows of bricks, every other row shifted by half a brick.
    mortar = (120, 32, 28, 255)
    c.rect(28, 52, 172, 104, mortar, radius=4)
    brick_w, brick_h, gap = 24, 10, 2
    for row in range(5):
        top = 53 + row * (brick_h + gap) * 1.0 - row * 1.2
        shift = 0 if row % 2 == 0 else -brick_w / 2
        bx = 29 + shift
        while bx < 171:
            x0, x1 = max(bx, 29), min(bx + brick_w - gap, 171)
            if x1 - x0 > 3:
                tone = (214 - (row * 7 + int(bx)) % 24, 64 + (int(bx) % 3) * 4, 48, 255)
                c.rect(x0, top, x1, top + brick_h - 1, tone, radius=1.5)
            bx += brick_w
    return c.result()


# ---------------------------------------------------------------- icons (SVG, drawn by hand)

def svg(width, height, body, view=None):
    view = view or f"0 0 {width} {height}"
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="{view}">\n'
            f'{body}</svg>\n')


STROKE = 'fill="none" stroke="#FFFFFF" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"'

ICONS = {
    # An arrow down into an open tray.
    "download.svg": svg(20, 20, f'  <path {STROKE} d="M10 3V12.5M6 9L10 13L14 9M3.5 12.5V15.5Q3.5 17 5 17H15'
                                f'Q16.5 17 16.5 15.5V12.5"/>\n'),
    # A circular arrow, open at the top right where its head sits.
    "retry.svg": svg(20, 20, f'  <path {STROKE} d="M16 10A6 6 0 1 1 13.6 5.2"/>\n'
                             f'  <path {STROKE} d="M13.9 2.3L14 5.5L10.8 5.9"/>\n'),
    # A cog outline: eight teeth around a ring with a hole.
    "gear.svg": None,
    # An open folder outline.
    "folder.svg": svg(14, 14, '  <path fill="none" stroke="#FFFFFF" stroke-width="1.3" stroke-linejoin="round" '
                              'd="M1.5 11.5V3Q1.5 2.2 2.3 2.2H5.2L6.5 3.6H11Q11.8 3.6 11.8 4.4V5.8M1.5 11.5'
                              'L3.3 6.6Q3.5 5.8 4.3 5.8H12.6Q13.4 5.8 13.1 6.6L11.6 10.9Q11.4 11.5 10.7 11.5Z"/>\n'),
    # A left-pointing arrow.
    "arrow.svg": svg(16, 16, '  <path fill="none" stroke="#FFFFFF" stroke-width="1.5" stroke-linecap="round" '
                             'stroke-linejoin="round" d="M13 8H3.5M7.5 3.5L3 8L7.5 12.5"/>\n'),
    # A red disc with the exclamation mark cut out.
    "error.svg": svg(20, 20, '  <path fill="#FF4337" fill-rule="evenodd" d="M10 1A9 9 0 1 1 9.99 1Z'
                             'M9 5H11V11.5H9ZM10 13A1.3 1.3 0 1 0 10.01 13Z"/>\n'),
    # A white ring with a gap at the upper right.
    "spinner.svg": svg(21, 22, '  <path fill="none" stroke="#FFFFFF" stroke-width="2.6" stroke-linecap="round" '
                               'd="M18.2 8.3A8.2 8.2 0 1 1 12.9 2.9"/>\n'),
    # A blue tick.
    "checkmark.svg": svg(20, 20, '  <path fill="none" stroke="#0066FE" stroke-width="2.6" stroke-linecap="round" '
                                 'stroke-linejoin="round" d="M4 10.5L8.3 14.5L16 5.8"/>\n'),
    # A pixel-art face inside a rounded-square outline.
    "shortcutFace.svg": svg(20, 20, '  <rect x="1.25" y="1.25" width="17.5" height="17.5" rx="4.5" fill="none" '
                                    'stroke="#000000" stroke-width="1.5"/>\n'
                                    '  <path fill="#000000" d="M6 6H8V9H6ZM12 6H14V9H12Z'
                                    'M5 11.5H7V13.5H5ZM13 11.5H15V13.5H13ZM7 13.5H13V15H7Z"/>\n'),
}


def gear_svg():
    """A cog outline: the contour of eight teeth round a ring, and the hole in the middle."""
    cx = cy = 8
    outer, inner, teeth = 7.0, 5.4, 8
    points = []
    for k in range(teeth):
        base = 2 * math.pi * k / teeth
        for da, r in ((-0.23, inner), (-0.14, outer), (0.14, outer), (0.23, inner)):
            points.append((cx + r * math.cos(base + da), cy + r * math.sin(base + da)))
    outline = svg_path(points)
    return svg(16, 16, f'  <path fill="none" stroke="#FFFFFF" stroke-width="1.3" stroke-linejoin="round" '
                       f'd="{outline}"/>\n'
                       f'  <circle cx="8" cy="8" r="2.2" fill="none" stroke="#FFFFFF" stroke-width="1.3"/>\n')


ICONS["gear.svg"] = gear_svg()


# ---------------------------------------------------------------- main

def main():
    assets = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "qml", "assets")
    os.makedirs(os.path.join(assets, "icos"), exist_ok=True)

    save_png_palette(background(), os.path.join(assets, "background.png"), colours=32)
    save_png_palette(stars(), os.path.join(assets, "stars.png"), colours=64)
    save_png(glow(), os.path.join(assets, "glow.png"))
    save_png(windows_version_error(), os.path.join(assets, "windowsVersionError.png"))
    save_png(storage_error(), os.path.join(assets, "storageError.png"))
    save_png(connection_error(), os.path.join(assets, "connectionError.png"))
    save_png(firewall_error(), os.path.join(assets, "firewallError.png"))
    write_ico(os.path.join(assets, "icos", "korvaneIcon.ico"), (16, 24, 32, 48, 64, 128, 256))

    with open(os.path.join(assets, "logo.svg"), "w") as f:
        f.write(logo_svg())
    for name, text in ICONS.items():
        with open(os.path.join(assets, name), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
