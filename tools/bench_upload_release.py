#!/usr/bin/env python3
"""The releases of the upload benchmark (tools/bench-upload.sh), the same bytes from the same seed.

  bench_upload_release.py make <folder> <MiB> [seed]
      Files of random (incompressible) bytes in nested folders: two above the default multipart threshold of
      64 MiB (100 and 72 MiB), four of 32 to 64 MiB, the rest from 64 KiB to 16 MiB (spread evenly on a log
      scale, so most are small), until the release holds <MiB> MiB. Prints "files N bytes B".
  bench_upload_release.py change <from> <to> <percent> [seed]
      <to> as <from> (hard links) with <percent> of the files, at least one, chosen at random, edited: a copy with
      16 bytes rewritten at a random offset. Prints "files N changed C changed_bytes B".
"""
import math
import os
import random
import shutil
import sys

KIB, MIB = 1 << 10, 1 << 20
AREAS = ["data", "textures", "sound", "maps", "video", "models"]
BLOCK = 4 * MIB


def write_random(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        while size > 0:
            block = min(size, BLOCK)
            out.write(rng.randbytes(block))
            size -= block


def sizes_for(total, rng):
    sizes = [100 * MIB, 72 * MIB] + [rng.randrange(32 * MIB, 64 * MIB) for _ in range(4)]
    while sum(sizes) < total:
        sizes.append(int(64 * KIB * math.exp(rng.uniform(0, math.log(256)))))
    excess = sum(sizes) - total
    sizes[-1] -= excess
    if sizes[-1] < 64 * KIB:  # the last one too small after the trim: its bytes go to the one before it
        sizes[-2] += sizes.pop()
    return sizes


def make(folder, mib, seed):
    if mib < 512:
        sys.exit("make: at least 512 MiB (the large files alone hold 300 MiB)")
    rng = random.Random(seed)
    sizes = sizes_for(mib * MIB, rng)
    rng.shuffle(sizes)
    for index, size in enumerate(sizes):
        area = AREAS[index % len(AREAS)]
        path = os.path.join(folder, area, "part%02d" % (index // 24), "file%04d.bin" % index)
        write_random(path, size, rng)
    print("files %d bytes %d" % (len(sizes), sum(sizes)))


def change(source, target, percent, seed):
    rng = random.Random(seed + 1)
    files = sorted(os.path.relpath(os.path.join(top, name), source)
                   for top, _, names in os.walk(source) for name in names)
    chosen = set(rng.sample(files, max(1, round(len(files) * percent / 100))))
    shutil.rmtree(target, ignore_errors=True)
    changed_bytes = 0
    for relative in files:
        old, new = os.path.join(source, relative), os.path.join(target, relative)
        os.makedirs(os.path.dirname(new), exist_ok=True)
        if relative not in chosen:
            os.link(old, new)
            continue
        shutil.copyfile(old, new)
        size = os.path.getsize(new)
        with open(new, "r+b") as edited:
            edited.seek(rng.randrange(0, size - 16))
            edited.write(rng.randbytes(16))
        changed_bytes += size
    print("files %d changed %d changed_bytes %d" % (len(files), len(chosen), changed_bytes))


def main(argv):
    if len(argv) in (3, 4) and argv[0] == "make":
        make(argv[1], int(argv[2]), int(argv[3]) if len(argv) == 4 else 1)
    elif len(argv) in (4, 5) and argv[0] == "change":
        change(argv[1], argv[2], float(argv[3]), int(argv[4]) if len(argv) == 5 else 1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
