#!/usr/bin/env python3
"""Draws the project's own artwork into resources/ (standard library only).

The build embeds the committed files; run this only to change the artwork:
    python3 scripts/make_artwork.py
Output is deterministic, so re-running without changes leaves git clean.
"""
import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")

# 5x7 capitals for the few words drawn into pictures.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01111", "10000", "10000", "10011", "10001", "10001", "01111"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "11011", "10001"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    ".": ["00000", "00000", "00000", "00000", "00000", "00000", "00100"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) * w for _ in range(h)]

    def blend(self, x, y, c, cover=1.0):
        if not (0 <= x < self.w and 0 <= y < self.h) or cover <= 0:
            return
        row = self.px[y]
        i = x * 4
        a = c[3] / 255.0 * min(1.0, cover)
        da = row[i + 3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for k in range(3):
            row[i + k] = int(round((c[k] * a + row[i + k] * da * (1 - a)) / oa))
        row[i + 3] = int(round(oa * 255))

    def fill(self, shape, colour_at):
        """shape(x, y) -> coverage 0..1 at the pixel centre (4x supersampled)."""
        for y in range(self.h):
            for x in range(self.w):
                cov = 0.0
                for sy in (0.25, 0.75):
                    for sx in (0.25, 0.75):
                        cov += shape(x + sx, y + sy)
                if cov > 0:
                    self.blend(x, y, colour_at(x, y), cov / 4.0)

    def text(self, s, x0, y0, scale, colour):
        x = x0
        for ch in s:
            rows = GLYPHS.get(ch, GLYPHS[" "])
            for gy, bits in enumerate(rows):
                for gx, b in enumerate(bits):
                    if b == "1":
                        for yy in range(scale):
                            for xx in range(scale):
                                self.blend(x + gx * scale + xx, y0 + gy * scale + yy, colour)
            x += 6 * scale

    def png(self, path):
        raw = b"".join(b"\x00" + bytes(row) for row in self.px)
        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        data = (b"\x89PNG\r\n\x1a\n"
                + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def text_width(s, scale):
    return len(s) * 6 * scale - scale


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return 0.0
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return 1.0 if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else 0.0
    return inside


def vgrad(top, bottom, y0, y1):
    def at(x, y):
        t = 0.0 if y1 == y0 else min(1.0, max(0.0, (y - y0) / float(y1 - y0)))
        return tuple(int(round(top[k] + (bottom[k] - top[k]) * t)) for k in range(4))
    return at


def scaled(c, f):
    return (min(255, int(c[0] * f)), min(255, int(c[1] * f)), min(255, int(c[2] * f)), c[3])


# ---------------------------------------------------------------- framework
def framework():
    out = os.path.join(ROOT, "framework")

    alert = Canvas(650, 70)
    alert.fill(rounded_rect(2, 2, 648, 68, 10), vgrad((60, 58, 56, 200), (30, 29, 28, 200), 0, 70))
    alert.text("KELVO", 650 - text_width("KELVO", 6) - 16, 14, 6, (240, 192, 48, 255))
    alert.png(os.path.join(out, "alert.png"))

    banner = Canvas(513, 150)
    banner.fill(lambda x, y: 1.0, vgrad((46, 45, 44, 255), (20, 20, 19, 255), 0, 150))
    for i in range(24):  # a waveform strip
        h = int(30 + 25 * math.sin(i * 0.7) * math.cos(i * 0.23))
        x = 40 + i * 18
        for yy in range(75 - h // 2, 75 + h // 2):
            for xx in range(x, x + 10):
                banner.blend(xx, yy, (240, 192, 48, 180))
    banner.text("KELVO", 513 - text_width("KELVO", 5) - 20, 150 - 7 * 5 - 8, 5, (224, 224, 224, 255))
    banner.png(os.path.join(out, "banner.png"))

    # Logo: a rounded badge and bars, gradient fills only.
    bars = "".join(
        '  <rect x="%d" y="%d" width="14" height="%d" rx="4" fill="url(#bar)"/>\n'
        % (180 + i * 22, 76 - h // 2, h)
        for i, h in enumerate([30, 58, 84, 110, 70, 96, 44, 64, 88, 36, 22, 50, 28]))
    logo = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 504 152" width="504" height="152">
  <defs>
    <linearGradient id="badge" x1="0" y1="0" x2="0" y2="152" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#f0c030"/>
      <stop offset="1" stop-color="#a06010"/>
    </linearGradient>
    <linearGradient id="bar" x1="0" y1="10" x2="0" y2="142" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#e7e7e7"/>
      <stop offset="1" stop-color="#808080"/>
    </linearGradient>
  </defs>
  <rect x="8" y="8" width="136" height="136" rx="24" fill="url(#badge)"/>
  <path d="M44 32 L64 32 L64 68 L96 32 L122 32 L86 72 L124 120 L98 120 L64 78 L64 120 L44 120 Z" fill="url(#bar)"/>
%s</svg>
""" % bars
    with open(os.path.join(out, "logo.svg"), "w") as f:
        f.write(logo)

    # Wordmark: block letters K E L V O made of black paths and rects.
    parts = []
    def letter_rects(x, rects):
        for (rx, ry, rw, rh) in rects:
            parts.append('  <rect x="%d" y="%d" width="%d" height="%d" fill="#000000"/>' % (x + rx, ry, rw, rh))
    x = 40
    letter_rects(x, [(0, 10, 50, 166)])
    parts.append('  <path d="M%d 93 L%d 10 L%d 10 L%d 93 L%d 176 L%d 176 Z" fill="#000000"/>'
                 % (x + 50, x + 170, x + 240, x + 110, x + 240, x + 170))
    x += 320
    letter_rects(x, [(0, 10, 50, 166), (0, 10, 200, 40), (0, 73, 170, 40), (0, 136, 200, 40)])
    x += 280
    letter_rects(x, [(0, 10, 50, 166), (0, 136, 200, 40)])
    x += 280
    parts.append('  <path d="M%d 10 L%d 10 L%d 130 L%d 10 L%d 10 L%d 176 L%d 176 Z" fill="#000000"/>'
                 % (x, x + 58, x + 125, x + 192, x + 250, x + 155, x + 95))
    x += 330
    parts.append('  <path d="M%d 10 L%d 10 L%d 176 L%d 176 Z M%d 50 L%d 136 L%d 136 L%d 50 Z" fill="#000000" fill-rule="evenodd"/>'
                 % (x, x + 230, x + 230, x, x + 50, x + 50, x + 180, x + 180))
    wordmark = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1613 186" width="1613" height="186">\n'
                + "\n".join(parts) + "\n</svg>\n")
    with open(os.path.join(out, "wordmark.svg"), "w") as f:
        f.write(wordmark)


# ---------------------------------------------------------------- product
BUTTON_BASE = (70, 68, 66, 255)
LAMP_ON = (240, 192, 48, 255)


def button(path, w, h, label, variant, lit=None):
    c = Canvas(w, h)
    factor = {"normal": 1.0, "hover": 1.25, "press": 0.75}[variant]
    top = scaled(BUTTON_BASE, factor * 1.2)
    bottom = scaled(BUTTON_BASE, factor * 0.7)
    # Corners stay fully transparent: the picture button hit-tests on alpha.
    c.fill(rounded_rect(2, 2, w - 2, h - 2, 14), vgrad(top, bottom, 0, h))
    offset = 2 if variant == "press" else 0
    scale = 4
    tw = text_width(label, scale)
    x0 = (w - tw) // 2 + offset
    y0 = (h - 7 * scale) // 2 + offset
    if lit is not None:
        lamp = LAMP_ON if lit else (40, 36, 30, 255)
        c.fill(rounded_rect(w // 2 - 20, 8, w // 2 + 20, 13, 2), lambda x, y: lamp)
        y0 += 3
    c.text(label, x0, y0, scale, (224, 224, 224, 255) if variant != "press" else (200, 200, 200, 255))
    c.png(path)


def product():
    out = os.path.join(ROOT, "product")
    # SAVE, CLEAR, FX and the impulse-response selector draw their own text over
    # the picture, so their pictures carry none.
    plain = {"url": (100, "URL"), "random": (100, "RND"), "eff": (320, "")}
    for name, (w, label) in plain.items():
        button(os.path.join(out, name + ".png"), w, 64, label, "normal")
        button(os.path.join(out, name + "_hover.png"), w, 64, label, "hover")
        button(os.path.join(out, name + "_press.png"), w, 64, label, "press")
    # The resource names are kept as the index spells them.
    button(os.path.join(out, "clear.png"), 180, 64, "", "normal")
    button(os.path.join(out, "clear_on_hover.png"), 180, 64, "", "hover")
    button(os.path.join(out, "clear_on_press.png"), 180, 64, "", "press")
    toggles = {"save": (220, ""), "pause": (100, "II"), "fx": (140, "")}
    suffixes = {"fx_on": ["", "_off", "_press"]}
    for name, (w, label) in toggles.items():
        for state, lit in (("off", False), ("on", True)):
            base = "%s_%s" % (name, state)
            names = suffixes.get(base, ["", "_hover", "_press"])
            for suffix, variant in zip(names, ("normal", "hover", "press")):
                button(os.path.join(out, base + suffix + ".png"), w, 64,
                       label if label != "II" else "I I", variant, lit)

    bg = Canvas(1800, 580)
    bg.fill(lambda x, y: 1.0, vgrad((36, 35, 34, 255), (14, 14, 13, 255), 0, 580))
    for y in range(0, 580, 4):
        for x in range(1800):
            bg.blend(x, y, (255, 255, 255, 6))
    bg.png(os.path.join(out, "background.png"))

    tl = Canvas(280, 104)
    tl.fill(rounded_rect(0, 0, 280, 104, 12), vgrad((58, 56, 54, 255), (30, 29, 28, 255), 0, 104))
    tl.text("KELVO", 24, 34, 7, (240, 192, 48, 255))
    tl.png(os.path.join(out, "bg_top_left.png"))

    tr = Canvas(64, 52)
    tr.fill(lambda x, y: 1.0, vgrad((58, 56, 54, 255), (30, 29, 28, 255), 0, 52))
    for x in range(0, 64, 8):
        for y in range(52):
            tr.blend(x, y, (0, 0, 0, 40))
    tr.png(os.path.join(out, "bg_top_right.png"))

    def badge(path, size, word=None):
        c = Canvas(size, size)
        r = size * 0.18
        c.fill(rounded_rect(size * 0.04, size * 0.04, size * 0.96, size * 0.96, r),
               vgrad((240, 192, 48, 255), (160, 96, 16, 255), 0, size))
        s = max(1, size // 16)
        k = "K"
        c.text(k, (size - text_width(k, s)) // 2, (size - 7 * s) // 2, s, (32, 32, 31, 255))
        c.png(path)

    badge(os.path.join(out, "Kelvo_128.png"), 128)
    badge(os.path.join(out, "Kelvo_1024.png"), 1024)
    # The desktop menu's icon sizes beside the 128 one (installed, not embedded).
    badge(os.path.join(out, "Kelvo_256.png"), 256)
    badge(os.path.join(out, "Kelvo_512.png"), 512)

    def wordpic(path, w, h, word, colour, back=None):
        c = Canvas(w, h)
        if back:
            c.fill(lambda x, y: 1.0, vgrad(back, scaled(back, 0.5), 0, h))
        scale = max(1, min((w - 20) // (6 * len(word)), (h - 10) // 7))
        c.text(word, (w - text_width(word, scale)) // 2, (h - 7 * scale) // 2, scale, colour)
        c.png(path)

    wordpic(os.path.join(out, "logo.png"), 240, 60, "KELVO", (240, 192, 48, 255))
    wordpic(os.path.join(out, "alt", "logo.png"), 240, 60, "KELVO", (224, 224, 224, 255))
    wordpic(os.path.join(out, "kelvologo.png"), 400, 100, "KELVO", (240, 192, 48, 255))
    wordpic(os.path.join(out, "kelvo_loading.png"), 600, 200, "LOADING", (224, 224, 224, 255), (46, 45, 44, 255))
    wordpic(os.path.join(out, "WembrikAudio.png"), 400, 80, "WEMBRIK AUDIO", (224, 224, 224, 255))
    wordpic(os.path.join(out, "LoadingWembrik.png"), 600, 200, "WEMBRIK", (224, 224, 224, 255), (20, 20, 19, 255))
    wordpic(os.path.join(out, "LoadingQLM.png"), 600, 200, "QUILLMART", (224, 224, 224, 255), (20, 20, 19, 255))

    readme = (r"{\rtf1\ansi\deff0{\fonttbl{\f0 Helvetica;}}" "\n"
              r"\f0\fs28\b Kelvo 1.2.0\b0\par" "\n"
              r"\fs20\par" "\n"
              r"Release notes\par" "\n"
              r"\bullet  Stations can be chosen at random by category and then station.\par" "\n"
              r"\bullet  Saved clips can be renamed, revealed in the file manager and moved to the trash.\par" "\n"
              r"\bullet  The Vintage effect colours the stream with a fixed impulse response.\par" "\n"
              r"\bullet  Error messages and notices appear inside the plug-in window, one at a time.\par" "\n"
              r"\bullet  Crash reports are sent only after you agree, with your home folder shown as ~.\par" "\n"
              r"}" "\n")
    with open(os.path.join(out, "readme.rtf"), "w") as f:
        f.write(readme)


if __name__ == "__main__":
    framework()
    product()
