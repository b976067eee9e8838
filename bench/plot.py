#!/usr/bin/env python3
"""Draws frame size against throughput, one line per contender, from results.csv."""

import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the backend must be chosen first)

# (label, column of MB/s, orientation, line style)
LINES = [
    ("vidrask", "vidrask_mb_per_s", "bottom-up", "o-"),
    ("vidrask, top-down input", "vidrask_mb_per_s", "top-down", "o--"),
    ("vidrask serial (VIDRASK_THREADS=1)", "vidrask_serial_mb_per_s", "bottom-up", "x-"),
    ("floor: cp + empty files", "floor_mb_per_s", "bottom-up", "k^-"),
    ("cp alone", "cp_mb_per_s", "bottom-up", "k:"),
    ("ffmpeg -threads 1", "ffmpeg_t1_mb_per_s", "bottom-up", "s-"),
    ("ffmpeg (default threads)", "ffmpeg_mb_per_s", "bottom-up", "d-"),
]


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, newline="") as handle:
        records = list(csv.DictReader(handle))
    figure, axes = plt.subplots(figsize=(8, 5), dpi=110)
    for label, column, orientation, style in LINES:
        points = sorted((int(r["frame_bytes"]), float(r[column]))
                        for r in records if r["orientation"] == orientation)
        axes.plot([p[0] for p in points], [p[1] for p in points], style, label=label)
    sizes = sorted({int(r["frame_bytes"]) for r in records})
    names = {int(r["frame_bytes"]): "%sx%s" % (r["width"], r["height"]) for r in records}
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xticks(sizes)
    axes.set_xticklabels(["%s\n%s bytes" % (names[s], format(s, ",")) for s in sizes],
                         fontsize=8)
    axes.minorticks_off()
    axes.set_xlabel("frame size")
    axes.set_ylabel("throughput, MB of frame data per second (wall time)")
    axes.set_title("Splitting an AVI into BMP files (median of shuffled rounds)")
    axes.grid(True, which="major", alpha=0.3)
    axes.legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(target)


if __name__ == "__main__":
    main()
