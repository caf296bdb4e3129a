#!/usr/bin/python3
"""Measures rules for the split point of anti-aliased text.

Renders the printable ASCII characters, one to a cell, anti-aliased, black
on white, with ImageMagick, GIMP and Inkscape (those found) at 10 to 16
pixels in DejaVu Sans, DejaVu Serif and Liberation Serif, and splits each
rendering into ink and background by each rule, as sheetprep would on the
whole picture. A glyph comes out whole and un-smeared when its ink has as
many pieces (8-connected) and as many holes (4-connected background that
does not reach the cell's edge) as the same glyph drawn at 120 pixels.
Prints, for each rule, the share of such glyphs, and how many glyphs broke
(more pieces) or were smeared (fewer holes).

    bench/split_measure.py [--renderers imagemagick,gimp,inkscape] [--sizes 10-16]

Needs Pillow, NumPy and SciPy (Debian's python3-pil, python3-numpy and python3-scipy) and the
renderers; nothing of the project.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import numpy as np
from PIL import Image
from scipy import ndimage

FONTS = {
    "DejaVu Sans": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "DejaVu Serif": "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "Liberation Serif": "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
}
CHARS = [chr(c) for c in range(0x21, 0x7F)]
COLUMNS = 16


def layout(px):
    cell = 3 * px
    rows = (len(CHARS) + COLUMNS - 1) // COLUMNS
    return cell, COLUMNS * cell, rows * cell


def origin(i, px):
    """Where character i starts: its left edge and baseline."""
    cell = 3 * px
    return (i % COLUMNS) * cell + px, (i // COLUMNS) * cell + 2 * px


def render_imagemagick(font, px, out, antialias=True):
    _, w, h = layout(px)
    args = ["convert", "-size", f"{w}x{h}", "xc:white", "-font", FONTS[font], "-pointsize", str(px),
            "-fill", "black", "-antialias" if antialias else "+antialias"]
    for i, c in enumerate(CHARS):
        x, y = origin(i, px)
        text = c.replace("\\", "\\\\").replace("%", "%%")
        args += ["-annotate", f"+{x}+{y}", text]
    subprocess.run(args + ["-type", "TrueColor", out], check=True)


def render_inkscape(font, px, out):
    _, w, h = layout(px)
    texts = []
    for i, c in enumerate(CHARS):
        x, y = origin(i, px)
        esc = c.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
        texts.append(f'<text x="{x}" y="{y}">{esc}</text>')
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
           f'<rect width="{w}" height="{h}" fill="#fff"/>'
           f'<g font-family="{font}" font-size="{px}px" fill="#000" xml:space="preserve">{"".join(texts)}</g></svg>')
    src = out + ".svg"
    with open(src, "w") as f:
        f.write(svg)
    subprocess.run(["inkscape", "--export-type=png", f"--export-filename={out}", "--export-dpi=96", src],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def render_gimp_all(jobs):
    """jobs: (font, px, out); one GIMP session for all of them."""
    script = []
    for font, px, out in jobs:
        _, w, h = layout(px)
        body = [f'(let* ((img (car (gimp-image-new {w} {h} RGB)))'
                f' (bg (car (gimp-layer-new img {w} {h} RGB-IMAGE "bg" 100 LAYER-MODE-NORMAL))))',
                "(gimp-image-insert-layer img bg 0 0)",
                "(gimp-context-set-foreground '(0 0 0)) (gimp-context-set-background '(255 255 255))",
                "(gimp-drawable-fill bg FILL-BACKGROUND)"]
        for i, c in enumerate(CHARS):
            x, y = origin(i, px)
            esc = c.replace("\\", "\\\\").replace('"', '\\"')
            body.append(f'(gimp-text-fontname img -1 {x} {y - px} "{esc}" 0 TRUE {px} PIXELS "{font}")')
        body.append("(let ((flat (car (gimp-image-flatten img))))"
                    f' (file-png-save-defaults RUN-NONINTERACTIVE img flat "{out}" "{out}"))')
        body.append("(gimp-image-delete img))")
        script.append(" ".join(body))
    args = ["gimp", "-i", "-d"]
    for s in script:
        args += ["-b", s]
    args += ["-b", "(gimp-quit 0)"]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900)


def measure_of(path):
    """The difference from the most common colour, per pixel, as sheetprep
    measures it, and the largest."""
    a = np.asarray(Image.open(path).convert("RGB"), dtype=np.int16)
    flat = a.reshape(-1, 3)
    values, counts = np.unique(flat, axis=0, return_counts=True)
    page = values[np.argmax(counts)]
    d = np.abs(a - page).max(axis=2)
    return d, int(d.max())


def threshold(d, largest, rule):
    """The smallest difference that is ink under rule."""
    if rule.startswith("fixed"):
        p = int(rule[5:])
        return -(-p * largest // 100)
    hist = np.bincount(d.ravel(), minlength=256).astype(np.float64)
    if rule == "otsu-all" or rule == "otsu-marked":
        if rule == "otsu-marked":
            hist[0] = 0
        levels = np.arange(256)
        best, best_t = -1.0, 1
        for t in range(1, largest + 1):
            w0, w1 = hist[:t].sum(), hist[t:].sum()
            if w0 == 0 or w1 == 0:
                continue
            m0 = (hist[:t] * levels[:t]).sum() / w0
            m1 = (hist[t:] * levels[t:]).sum() / w1
            v = w0 * w1 * (m0 - m1) ** 2
            if v > best:
                best, best_t = v, t
        return best_t
    if rule == "area":
        coverage = (hist * np.arange(256)).sum() / largest
        above = np.cumsum(hist[::-1])[::-1]  # pixels with d >= t
        return int(np.argmin(np.abs(above[1:largest + 1] - coverage))) + 1
    raise ValueError(rule)


def split(d, largest, rule):
    if rule.startswith("ridge"):
        # Ink at half, and the ridge of a thin stroke from a fifth up: a
        # pixel at least as dark as both neighbours across it.
        half = d >= -(-largest // 2)
        low = d * 5 >= largest
        p = np.pad(d, 1)
        across_x = (d >= p[1:-1, :-2]) & (d >= p[1:-1, 2:])
        across_y = (d >= p[:-2, 1:-1]) & (d >= p[2:, 1:-1])
        return half | (low & (across_x | across_y))
    return d >= threshold(d, largest, rule)


def topology(ink):
    """Pieces of ink (8-connected) and holes: 4-connected background that
    does not reach the cell's edge."""
    pieces = ndimage.label(ink, structure=np.ones((3, 3)))[1]
    background, n = ndimage.label(np.pad(~ink, 1, constant_values=True))
    return pieces, n - 1  # the padded edge joins all that reaches it


def cells(mask, px):
    cell = 3 * px
    for i in range(len(CHARS)):
        r, c = divmod(i, COLUMNS)
        yield mask[r * cell:(r + 1) * cell, c * cell:(c + 1) * cell]


def reference(font, tmp):
    out = os.path.join(tmp, f"ref-{font}.png")
    render_imagemagick(font, 120, out, antialias=False)
    d, largest = measure_of(out)
    return [topology(m) for m in cells(d >= (largest + 1) // 2, 120)]


RULES = ["fixed50", "fixed40", "fixed35", "otsu-all", "otsu-marked", "area", "ridge"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--renderers", default="imagemagick,gimp,inkscape")
    parser.add_argument("--sizes", default="10-16")
    parser.add_argument("--keep", help="a folder to keep the renderings in")
    args = parser.parse_args()
    lo, hi = (int(v) for v in args.sizes.split("-"))
    sizes = range(lo, hi + 1)
    renderers = [r for r in args.renderers.split(",") if shutil.which({"imagemagick": "convert"}.get(r, r))]
    with tempfile.TemporaryDirectory() as scratch:
        tmp = args.keep or scratch
        refs = {font: reference(font, tmp) for font in FONTS}
        files = []
        for r in renderers:
            jobs = [(font, px, os.path.join(tmp, f"{r}-{font}-{px}.png")) for font in FONTS for px in sizes]
            if r == "gimp":
                render_gimp_all(jobs)
            for font, px, out in jobs:
                if r == "imagemagick":
                    render_imagemagick(font, px, out)
                elif r == "inkscape":
                    render_inkscape(font, px, out)
                files.append((r, font, px, out))
        totals = {(r, rule): [0, 0, 0, 0] for r in renderers + ["all"] for rule in RULES}
        for r, font, px, out in files:
            d, largest = measure_of(out)
            if largest == 0:
                print(f"{r} drew nothing for {font} at {px} px", file=sys.stderr)
                continue
            for rule in RULES:
                ink = split(d, largest, rule)
                for (ref_pieces, ref_holes), m in zip(refs[font], cells(ink, px)):
                    got_pieces, got_holes = topology(m)
                    for key in (r, "all"):
                        t = totals[(key, rule)]
                        t[0] += 1
                        t[1] += got_pieces == ref_pieces and got_holes == ref_holes
                        t[2] += got_pieces > ref_pieces
                        t[3] += got_holes < ref_holes
        print(f"{len(FONTS)} fonts, {len(CHARS)} glyphs, sizes {lo} to {hi} px")
        print(f"{'renderer':12} {'rule':12} {'whole':>7} {'broken':>7} {'smeared':>8}")
        for key in renderers + ["all"]:
            for rule in RULES:
                n, good, broken, smeared = totals[(key, rule)]
                print(f"{key:12} {rule:12} {100 * good / n:6.1f}% {broken:7d} {smeared:8d}")


if __name__ == "__main__":
    sys.exit(main())
