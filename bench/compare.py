#!/usr/bin/env python3
"""Paired comparison of two builds of vidrask on the same inputs.

    bench/compare.py OLD_BINARY NEW_BINARY INPUT.avi... [--runs 31] [--work DIR] [--pipe]

Each round runs both binaries once on every input, in an order shuffled
anew for each pair, each into an emptied folder on the file system of
--work. The ratio of an input is the median, over the rounds, of new / old
of the runs of one round, so that a slow spell of the machine strikes both.
Prints the median times and that ratio, with the spread of the per-round
ratios (their first and third quartile); a ratio above 1 means the new
binary is slower. With --pipe every input is fed through a pipe
(`cat INPUT | vidrask -fic /dev/stdin`), as a stream.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import time


def timed_run(binary, video, work, through_pipe):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    start = time.perf_counter()
    if through_pipe:
        feeder = subprocess.Popen(["cat", os.path.abspath(video)], stdout=subprocess.PIPE)
        subprocess.run([binary, "-fic", "/dev/stdin", "-foc", "out0000.bmp"], cwd=work,
                       stdin=feeder.stdout, stdout=subprocess.DEVNULL, check=True)
        feeder.stdout.close()
        feeder.wait()
    else:
        subprocess.run([binary, "-fic", os.path.abspath(video), "-foc", "out0000.bmp"],
                       cwd=work, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("inputs", nargs="+")
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--work", default="bench/out/scratch")
    parser.add_argument("--pipe", action="store_true")
    args = parser.parse_args()
    binaries = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new)}
    times = {(video, which): [] for video in args.inputs for which in binaries}
    ratios = {video: [] for video in args.inputs}
    for _ in range(args.runs):
        for video in args.inputs:
            order = list(binaries)
            random.shuffle(order)
            this_round = {which: timed_run(binaries[which], video, args.work, args.pipe) for which in order}
            for which, seconds in this_round.items():
                times[(video, which)].append(seconds)
            ratios[video].append(this_round["new"] / this_round["old"])
    shutil.rmtree(args.work, ignore_errors=True)
    print(f"{'input':32s} {'old ms':>8s} {'new ms':>8s} {'new/old':>8s} {'spread':>13s}")
    for video in args.inputs:
        quartiles = statistics.quantiles(ratios[video], n=4)
        print(f"{os.path.basename(video):32s} "
              f"{statistics.median(times[(video, 'old')]) * 1000:8.1f} "
              f"{statistics.median(times[(video, 'new')]) * 1000:8.1f} "
              f"{statistics.median(ratios[video]):8.3f} "
              f"{quartiles[0]:6.3f}-{quartiles[2]:6.3f}")


if __name__ == "__main__":
    main()
