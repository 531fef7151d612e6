#!/usr/bin/env python3
"""Draws the program's images: the check-box tick, the combo-box arrow and the icon.

Run once with Pillow (python3 tools/make_assets.py) and commit what it writes into
assets/. Every shape is drawn here from plain geometry; nothing is taken from elsewhere.
Shapes are drawn at SUPERSAMPLE times the final size and reduced with Lanczos, which
gives clean anti-aliased edges even at 16 px.
"""

from pathlib import Path

from PIL import Image, ImageDraw

ASSETS = Path(__file__).resolve().parent.parent / "assets"
SUPERSAMPLE = 8

ACCENT = (0x17, 0x75, 0x5D, 255)
ACCENT_DARK = (0x0F, 0x55, 0x43, 255)
PAPER = (255, 255, 255, 255)
BACK_PAPER = (0xBF, 0xDD, 0xD3, 255)  # the rear print, paler so the front one leads
ART = (0xD6, 0xEB, 0xE4, 255)
HILL = (0x3E, 0x9A, 0x80, 255)
SUN = (0xF2, 0xC1, 0x4E, 255)
MUTED = (0x5D, 0x6A, 0x65, 255)  # the style sheet's muted caption colour

ICON_SIZES = (16, 32, 48, 64, 128, 256)


def _box(size, x0, y0, x1, y1):
    """A rectangle given in fractions of the canvas, in canvas pixels."""
    return (round(x0 * size), round(y0 * size), round(x1 * size), round(y1 * size))


def _frame(draw, size, rect, paper, border, detail):
    """One framed print: a paper rectangle with an inset picture window."""
    x0, y0, x1, y1 = rect
    draw.rectangle(_box(size, x0, y0, x1, y1), fill=paper)
    ix0, iy0, ix1, iy1 = x0 + border, y0 + border, x1 - border, y1 - border
    draw.rectangle(_box(size, ix0, iy0, ix1, iy1), fill=ART if detail else ACCENT)
    if not detail:
        return
    w, h = ix1 - ix0, iy1 - iy0
    # A low hill and a sun: enough to read as a picture, nothing more.
    draw.polygon(
        [
            (round((ix0) * size), round((iy1) * size)),
            (round((ix0 + w * 0.42) * size), round((iy0 + h * 0.45) * size)),
            (round((ix0 + w * 0.70) * size), round((iy0 + h * 0.72) * size)),
            (round((ix0 + w * 0.84) * size), round((iy0 + h * 0.60) * size)),
            (round((ix1) * size), round((iy0 + h * 0.78) * size)),
            (round((ix1) * size), round((iy1) * size)),
        ],
        fill=HILL,
    )
    r = min(w, h) * 0.13
    cx, cy = ix0 + w * 0.72, iy0 + h * 0.25
    draw.ellipse(_box(size, cx - r, cy - r, cx + r, cy + r), fill=SUN)


def draw_icon(px):
    """The application mark at px x px: two framed prints on an accent tile."""
    size = px * SUPERSAMPLE
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    small = px <= 24
    inset = 0.0 if small else 0.04
    draw.rounded_rectangle(
        _box(size, inset, inset, 1 - inset, 1 - inset),
        radius=round(size * (0.18 if small else 0.2)),
        fill=ACCENT,
    )
    if small:
        # At 16 px only bold shapes survive: two prints with thick paper borders.
        _frame(draw, size, (0.14, 0.14, 0.56, 0.66), BACK_PAPER, 0.11, False)
        _frame(draw, size, (0.40, 0.32, 0.86, 0.86), PAPER, 0.12, False)
    else:
        shadow = 0.025
        _frame(draw, size, (0.17, 0.15, 0.57, 0.64), BACK_PAPER, 0.055, False)
        draw.rectangle(_box(size, 0.39 + shadow, 0.31 + shadow, 0.83 + shadow, 0.85 + shadow),
                       fill=ACCENT_DARK)
        _frame(draw, size, (0.39, 0.31, 0.83, 0.85), PAPER, 0.06, True)
    return img.resize((px, px), Image.Resampling.LANCZOS)


def draw_check(px):
    """A white tick on a transparent background, px x px."""
    size = px * SUPERSAMPLE
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    points = [(0.20 * size, 0.53 * size), (0.42 * size, 0.74 * size), (0.80 * size, 0.30 * size)]
    width = round(0.15 * size)
    draw.line(points, fill=PAPER, width=width, joint="curve")
    r = width / 2
    for x, y in (points[0], points[-1]):  # round caps so the ends do not look clipped
        draw.ellipse((x - r, y - r, x + r, y + r), fill=PAPER)
    return img.resize((px, px), Image.Resampling.LANCZOS)


def draw_arrow(px):
    """A small downward triangle in the muted text colour, centred on a transparent
    px x px canvas: the combo box's drop-down arrow."""
    size = px * SUPERSAMPLE
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    draw.polygon(
        [(0.15 * size, 0.32 * size), (0.85 * size, 0.32 * size), (0.50 * size, 0.72 * size)],
        fill=MUTED,
    )
    return img.resize((px, px), Image.Resampling.LANCZOS)


def main():
    ASSETS.mkdir(exist_ok=True)
    draw_check(CHECK_SIZE).save(ASSETS / "check.png", optimize=True)
    draw_arrow(ARROW_SIZE).save(ASSETS / "combo_arrow.png", optimize=True)
    icons = [draw_icon(px) for px in ICON_SIZES]
    icons[-1].save(ASSETS / "app_icon.png", optimize=True)
    icons[-1].save(
        ASSETS / "app_icon.ico",
        format="ICO",
        sizes=[(px, px) for px in ICON_SIZES],
        append_images=icons[:-1],
    )


# The checked indicator's content box is 17 x 17; a tick drawn at exactly that size is
# shown pixel for pixel, never rescaled by the style.
CHECK_SIZE = 17
# Drawn at its final size too; the drop-down part around it is wider and as tall as
# the field, so the arrow always fits.
ARROW_SIZE = 12

if __name__ == "__main__":
    main()
