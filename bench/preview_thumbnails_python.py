#!/usr/bin/env python3
"""The peer of the preview's thumbnail benchmark (preview_thumbnails_bench).

Does what the preview does for a fax document of 20 pages: for the pages of
thumbnail views 1-7 it decodes the page, scales it so that its longer side
is 600 pixels with square pixels and writes it as an 8-bit JPEG at quality
75; then it decodes pages 1-20 again and scales each to its true
proportions, as the page view shows them. Writes the seconds it took and the
thumbnails it made into the answer file.

    preview_thumbnails_python.py <document.tif> <folder> <answer>
"""
import os
import sys
import time

from PIL import Image


def thumbnail_size(w, h, xr, yr):
    if h / yr >= w / xr:
        m = w * yr / xr
        base = max(m, h)
        return round(m * 600 / base), round(h * 600 / base)
    m = h * xr / yr
    base = max(w, m)
    return round(w * 600 / base), round(m * 600 / base)


def page(document, number):
    document.seek(number - 1)
    xr, yr = document.info.get("dpi", (200, 200))
    return document.convert("RGB"), float(xr), float(yr)


def main():
    path, folder, answer = sys.argv[1], sys.argv[2], sys.argv[3]
    start = time.perf_counter()
    made = 0
    with Image.open(path) as document:
        pages = document.n_frames
        for view in range(1, 8):
            for slot in range(1, 4):
                number = 3 * (view - 1) + slot
                if number > pages:
                    continue
                image, xr, yr = page(document, number)
                size = thumbnail_size(image.width, image.height, xr, yr)
                small = image.resize(size, Image.BILINEAR).convert("L")
                small.save(os.path.join(folder, "Thumbnail%04d.jpg" % slot), "JPEG", quality=75)
                made += 1
        for number in range(1, pages + 1):
            image, xr, yr = page(document, number)
            if xr != yr:
                image = image.resize((image.width, round(image.height * xr / yr)), Image.BILINEAR)
    with open(answer, "w") as out:
        out.write("%.6f %d\n" % (time.perf_counter() - start, made))


if __name__ == "__main__":
    main()
