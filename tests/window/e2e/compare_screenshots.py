#!/usr/bin/env python3
"""Pixel differences between two folders of screenshots (shoot_every_state.py), one line per image.

    python3 compare_screenshots.py BEFORE AFTER [DIFF_FOLDER]

A pixel differs when any channel differs at all. "Over 2" counts those whose largest channel
difference exceeds 2 of 255 (more than rounding in a gradient), "over 16" those beyond what
anti-aliasing alone usually reaches; "largest" is the largest channel difference in the image. With DIFF_FOLDER,
each image that differs gets a picture there with the differing pixels in red over a faded copy.
Needs Pillow (Debian: python3-pil).
"""

import os
import sys

from PIL import Image, ImageChops


def compare(before_path, after_path, diff_path=None):
    before = Image.open(before_path).convert('RGB')
    after = Image.open(after_path).convert('RGB')
    if before.size != after.size:
        return None
    difference = ImageChops.difference(before, after)
    largest = difference.split()
    peak = ImageChops.lighter(ImageChops.lighter(largest[0], largest[1]), largest[2])
    histogram = peak.histogram()
    differing = sum(histogram[1:])
    beyond_rounding = sum(histogram[3:])
    strong = sum(histogram[17:])
    largest_difference = max((value for value, count in enumerate(histogram) if count), default=0)
    if diff_path and differing:
        faded = Image.blend(after, Image.new('RGB', after.size, 'white'), 0.7)
        mask = peak.point(lambda value: 255 if value else 0)
        faded.paste(Image.new('RGB', after.size, (230, 0, 0)), mask=mask)
        faded.save(diff_path)
    box = peak.getbbox()
    return differing, beyond_rounding, strong, largest_difference, before.size[0] * before.size[1], box


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(f'usage: {sys.argv[0]} BEFORE AFTER [DIFF_FOLDER]')
    before_dir, after_dir = sys.argv[1], sys.argv[2]
    diff_dir = sys.argv[3] if len(sys.argv) == 4 else None
    if diff_dir:
        os.makedirs(diff_dir, exist_ok=True)
    names = sorted(set(os.listdir(before_dir)) | set(os.listdir(after_dir)))
    total = 0
    for name in names:
        if not name.endswith('.png'):
            continue
        before, after = os.path.join(before_dir, name), os.path.join(after_dir, name)
        if not (os.path.exists(before) and os.path.exists(after)):
            print(f'{name}: only in {"before" if os.path.exists(before) else "after"}')
            continue
        result = compare(before, after, os.path.join(diff_dir, name) if diff_dir else None)
        if result is None:
            print(f'{name}: sizes differ')
            continue
        differing, beyond_rounding, strong, largest, pixels, box = result
        total += differing
        where = f', within {box}' if box else ''
        print(f'{name}: {differing} of {pixels} pixels differ ({differing / pixels:.2%}), {beyond_rounding} by over 2, '
              f'{strong} by over 16, largest {largest}{where}')
    print(f'total differing pixels: {total}')


if __name__ == '__main__':
    main()
