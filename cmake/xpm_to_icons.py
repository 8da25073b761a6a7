#!/usr/bin/env python3
"""Writes the program's XPM icon as the desktop's icons: a PNG per size
(nearest pixel when enlarging, so the drawing keeps its hard edges; the
average of the covered pixels when shrinking) and an SVG that draws the
same pixels as squares.

usage: xpm_to_icons.py in.xpm out_dir name size...
       writes out_dir/SIZExSIZE/apps/name.png and out_dir/scalable/apps/name.svg,
       as the hicolor theme lays them out
"""
import os
import struct
import sys
import zlib

from xpm_to_ico import PALETTE, read_xpm


def rgba(p):
    return (0, 0, 0, 0) if p is None else PALETTE[p] + (255,)


def scaled(width, height, pixels, size):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if size >= width:
                row.append(rgba(pixels[y * height // size][x * width // size]))
                continue
            x0, x1 = x * width // size, (x + 1) * width // size
            y0, y1 = y * height // size, (y + 1) * height // size
            area = [rgba(pixels[j][i]) for j in range(y0, y1) for i in range(x0, x1)]
            alpha = sum(a[3] for a in area)
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            # Colours weighted by coverage, so transparent pixels do not darken edges.
            row.append(tuple(sum(a[c] * a[3] for a in area) // alpha for c in range(3)) +
                       (alpha // len(area),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def svg(width, height, pixels):
    shapes = []
    for y, row in enumerate(pixels):
        x = 0
        while x < width:
            p = row[x]
            run = 1
            while x + run < width and row[x + run] == p:
                run += 1
            if p is not None:
                r, g, b = PALETTE[p]
                shapes.append(f'<rect x="{x}" y="{y}" width="{run}" height="1" fill="#{r:02x}{g:02x}{b:02x}"/>')
            x += run
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}" shape-rendering="crispEdges">\n' + "\n".join(shapes) + "\n</svg>\n")


if __name__ == "__main__":
    source, out_dir, name, *sizes = sys.argv[1:]
    w, h, px = read_xpm(source)
    for size in map(int, sizes):
        os.makedirs(f"{out_dir}/{size}x{size}/apps", exist_ok=True)
        with open(f"{out_dir}/{size}x{size}/apps/{name}.png", "wb") as out:
            out.write(png(scaled(w, h, px, size)))
    os.makedirs(f"{out_dir}/scalable/apps", exist_ok=True)
    with open(f"{out_dir}/scalable/apps/{name}.svg", "w") as out:
        out.write(svg(w, h, px))
