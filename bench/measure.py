#!/usr/bin/env python3
"""Times vidrask against ffmpeg and against the cost of the bytes and files.

vidrask runs as it runs by default (worker threads chosen from the frame
size and the cores) and with its serial loop (VIDRASK_THREADS=1); on the
bottom-up files also with 2, 4, 6, 8 and 12 workers, to show which number is the
fastest for each frame size.

For every frame size the contenders run in rounds: one round runs each of
them once, in an order shuffled anew for every round (the same orders on
every machine), each into a freshly emptied output folder. A run's wall time is taken around the child process,
its CPU time and peak memory come from wait4() (the same figures that
/usr/bin/time reports). The floor of a workload is the time of copying its
input once with cp plus the time of creating as many empty files as it has
frames (a loop of open/close with the program's own flags, timed here in
this process, so that it carries no process start).

With --shape, the file shape (bench/file_shape.c) runs beside them on both
files, with SHAPE_THREADS threads: the least work known for a run of all
frames (threads taking frame numbers from a counter, each frame written as a
whole file, from the input mapped once, into an unnamed file reserved whole
first). Its peak memory counts the pages of the input that it mapped.

Writes the single runs to runs.csv and the medians and ratios to
results.csv, both in the output folder, and prints the table of ratios.
"""

import argparse
import csv
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import time

FRAME_HEADER = 54  # bytes of the BMP header in front of every frame


def frame_bytes(width, height):
    row = 3 * width + (width % 4)
    return row * height


def empty_output(folder):
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.mkdir(folder)
    os.sync()


def child_environment(threads):
    env = dict(os.environ)
    env.pop("VIDRASK_THREADS", None)
    if threads:
        env["VIDRASK_THREADS"] = threads
    return env


def run_child(argv, cwd, threads=None):
    """Runs argv with stdout/stderr discarded. Returns wall, user, sys."""
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                                 stdout=sink, stderr=sink, env=child_environment(threads))
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        raise RuntimeError("%s exited with %d" % (" ".join(argv), code))
    return wall, usage.ru_utime, usage.ru_stime


def peak_memory(argv, cwd, report, threads=None):
    """Peak resident memory in KiB as /usr/bin/time reports it.

    Measured in a run of its own: the peak that wait4() gives for a child of
    this process also counts this interpreter's pages, which the child has
    until its exec; /usr/bin/time is a small C program, so its share stays
    far below any figure reported here.
    """
    run_child(["/usr/bin/time", "-f", "%M", "-o", report] + argv, cwd, threads)
    with open(report) as handle:
        return int(handle.read().split()[-1])


def create_empty_files(names, cwd):
    """The cost of the files alone: create each name, write nothing, close."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC
    paths = [os.path.join(cwd, name) for name in names]
    before = resource.getrusage(resource.RUSAGE_SELF)
    start = time.perf_counter()
    for path in paths:
        os.close(os.open(path, flags, 0o600))
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_SELF)
    return (wall, after.ru_utime - before.ru_utime,
            after.ru_stime - before.ru_stime)


def output_names(count):
    return ["out%04d.bmp" % i for i in range(count)]


# Worker counts tried beside the program's own choice, on bottom-up files.
WORKER_COUNTS = ("2", "4", "6", "8", "12")

# Threads of the file shape.
SHAPE_THREADS = "12"


def contenders(args, bottom_up, top_down):
    """(name, orientation, argv, VIDRASK_THREADS) for one frame size; argv
    None: empty files."""
    def vidrask(source):
        return [args.vidrask, "-fic", source, "-foc", "out0000.bmp"]

    def ffmpeg(source, threads):
        argv = [args.ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error"]
        if threads:
            argv += ["-threads", threads, "-filter_threads", threads]
        argv += ["-i", source]
        if threads:
            argv += ["-threads", threads]
        return argv + ["-fps_mode", "passthrough", "-c:v", "bmp", "-f", "image2",
                       "-start_number", "0", "out%04d.bmp"]

    items = []
    for orientation, source in (("bottom-up", bottom_up), ("top-down", top_down)):
        items += [
            ("vidrask", orientation, vidrask(source), None),
            ("vidrask serial", orientation, vidrask(source), "1"),
            ("ffmpeg -threads 1", orientation, ffmpeg(source, "1"), None),
            ("ffmpeg", orientation, ffmpeg(source, None), None),
            ("cp", orientation, ["cp", source, "in.avi"], None),
        ]
        if args.shape:
            items.append(("shape", orientation, [args.shape, source, SHAPE_THREADS], None))
    for workers in WORKER_COUNTS:
        items.append(("vidrask %s workers" % workers, "bottom-up", vidrask(bottom_up),
                      workers))
    items.append(("empty files", "both", None, None))
    return items


def expected_files(contender, frames):
    if contender == "cp":
        return 1
    return frames


def run_once(argv, threads, names, work):
    empty_output(work)
    if argv is None:
        return create_empty_files(names, work)
    return run_child(argv, work, threads)


def measure(args, workloads):
    rows = []
    peaks = {}
    for width, height, frames, bottom_up, top_down in workloads:
        items = contenders(args, bottom_up, top_down)
        names = output_names(frames)
        label = "%dx%dx%d" % (width, height, frames)
        for round_index in range(args.runs):
            # A fresh order every round: a fixed rotation would keep each
            # contender behind the same neighbour, whose clean-up (thousands
            # of files deleted, or one) the file system is still digesting.
            order = list(items)
            random.Random(round_index).shuffle(order)
            for name, orientation, argv, threads in order:
                wall, user, system = run_once(argv, threads, names, args.work)
                made = len(os.listdir(args.work))
                if made != expected_files(name, frames):
                    raise RuntimeError("%s on %s %s left %d files" %
                                       (name, label, orientation, made))
                rows.append(dict(width=width, height=height, frames=frames,
                                 orientation=orientation, contender=name,
                                 run=round_index + 1, wall_s=wall, user_s=user,
                                 sys_s=system))
            print("  %s round %d of %d done" % (label, round_index + 1, args.runs),
                  file=sys.stderr)
        report = os.path.join(args.results, "peak.txt")
        for name, orientation, argv, threads in items:
            empty_output(args.work)
            peaks[(width, height, frames, orientation, name)] = (
                0 if argv is None else peak_memory(argv, args.work, report, threads))
        os.remove(report)
    empty_output(args.work)
    return rows, peaks


def by_run(rows, workload, orientation, contender, key):
    """The runs of one contender on the workload (width, height, frames)."""
    found = {}
    for row in rows:
        if ((row["width"], row["height"], row["frames"]) == workload
                and row["contender"] == contender
                and row["orientation"] in (orientation, "both")):
            found[row["run"]] = key(row)
    return found


def wall(row):
    return row["wall_s"]


def cpu(row):
    return row["user_s"] + row["sys_s"]


def median_ratio(top, bottom):
    """Median of the ratios of runs made in the same round."""
    return statistics.median(top[r] / bottom[r] for r in top if bottom.get(r))


def summarize(rows, peaks, workloads):
    summary = []
    for width, height, frames, _, _ in workloads:
        size = frame_bytes(width, height)
        data = size * frames
        for orientation in ("bottom-up", "top-down"):
            workload = (width, height, frames)

            def series(contender, key):
                return by_run(rows, workload, orientation, contender, key)

            entry = dict(width=width, height=height, frames=frames,
                         orientation=orientation, frame_bytes=size,
                         image_bytes=size + FRAME_HEADER, data_mb=data / 1e6)
            names = ["vidrask", "vidrask serial", "ffmpeg -threads 1", "ffmpeg", "cp",
                     "empty files"]
            if any(row["contender"] == "shape" for row in rows):
                names.append("shape")
            if orientation == "bottom-up":
                names += ["vidrask %s workers" % w for w in WORKER_COUNTS]
            for contender in names:
                w = series(contender, wall)
                c = series(contender, cpu)
                key = contender.replace(" -threads ", "_t").replace(" ", "_")
                entry[key + "_wall_s"] = statistics.median(w.values())
                entry[key + "_cpu_s"] = statistics.median(c.values())
                entry[key + "_peak_kib"] = peaks[
                    (width, height, frames,
                     "both" if contender == "empty files" else orientation, contender)]
                entry[key + "_mb_per_s"] = data / 1e6 / entry[key + "_wall_s"]
            floor_w = {r: v + series("empty files", wall)[r]
                       for r, v in series("cp", wall).items()}
            floor_c = {r: v + series("empty files", cpu)[r]
                       for r, v in series("cp", cpu).items()}
            entry["floor_wall_s"] = statistics.median(floor_w.values())
            entry["floor_cpu_s"] = statistics.median(floor_c.values())
            entry["floor_mb_per_s"] = data / 1e6 / entry["floor_wall_s"]
            # The faster ffmpeg of the two thread settings, by median wall time.
            best = min(("ffmpeg -threads 1", "ffmpeg"),
                       key=lambda name: statistics.median(series(name, wall).values()))
            entry["ffmpeg_best"] = best
            mine_w = series("vidrask", wall)
            mine_c = series("vidrask", cpu)
            entry["wall_vs_ffmpeg"] = median_ratio(mine_w, series(best, wall))
            entry["cpu_vs_ffmpeg"] = median_ratio(mine_c, series(best, cpu))
            entry["wall_vs_floor"] = median_ratio(mine_w, floor_w)
            entry["cpu_vs_floor"] = median_ratio(mine_c, floor_c)
            up_w = by_run(rows, workload, "bottom-up", "vidrask", wall)
            up_c = by_run(rows, workload, "bottom-up", "vidrask", cpu)
            entry["wall_vs_bottom_up"] = median_ratio(mine_w, up_w)
            entry["cpu_vs_bottom_up"] = median_ratio(mine_c, up_c)
            serial_w = series("vidrask serial", wall)
            serial_c = series("vidrask serial", cpu)
            entry["serial_wall_vs_floor"] = median_ratio(serial_w, floor_w)
            entry["serial_cpu_vs_floor"] = median_ratio(serial_c, floor_c)
            entry["wall_vs_serial"] = median_ratio(mine_w, serial_w)
            entry["cpu_vs_serial"] = median_ratio(mine_c, serial_c)
            if "shape" in names:
                shape_w = series("shape", wall)
                shape_c = series("shape", cpu)
                entry["shape_wall_vs_floor"] = median_ratio(shape_w, floor_w)
                entry["shape_cpu_vs_floor"] = median_ratio(shape_c, floor_c)
                entry["wall_vs_shape"] = median_ratio(mine_w, shape_w)
                entry["cpu_vs_shape"] = median_ratio(mine_c, shape_c)
            # The threaded run's bound: 8 frame images and 4 MiB.
            entry["peak_bound_kib"] = 8 * (size + FRAME_HEADER) / 1024 + 4096
            summary.append(entry)
    return summary


def write_csv(path, records):
    with open(path, "w", newline="") as handle:
        writer = csv.DictWriter(handle, fieldnames=list(records[0].keys()))
        writer.writeheader()
        for record in records:
            writer.writerow({key: ("%.6g" % value if isinstance(value, float) else value)
                             for key, value in record.items()})


# The threaded run from 640 x 480 on is to stay within this of the file
# shape's wall time (bench/file_shape.c).
SHAPE_BOUND = 1.1


def wall_target(e):
    """The bound of wall / floor that the threaded run is to meet."""
    pixels = e["width"] * e["height"]
    if pixels >= 640 * 480:
        return 0.2
    if pixels >= 320 * 240:
        return 0.32
    return 1.15


def print_table(summary):
    print()
    print("| frame | frames | rows | wall / floor | CPU / floor | serial: wall / floor "
          "| serial: CPU / floor | wall / serial | CPU / serial | wall / ffmpeg "
          "| peak memory (serial) / frame image |")
    print("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for e in summary:
        thread_note = " (1 thread)" if e["ffmpeg_best"] != "ffmpeg" else ""
        print("| %dx%d | %d | %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f%s "
              "| %.0f KiB (%.0f KiB) / %.0f KiB |"
              % (e["width"], e["height"], e["frames"], e["orientation"],
                 e["wall_vs_floor"], e["cpu_vs_floor"], e["serial_wall_vs_floor"],
                 e["serial_cpu_vs_floor"], e["wall_vs_serial"], e["cpu_vs_serial"],
                 e["wall_vs_ffmpeg"], thread_note, e["vidrask_peak_kib"],
                 e["vidrask_serial_peak_kib"], e["image_bytes"] / 1024))
    print()
    print("Targets (medians of side-by-side ratios):")
    for e in summary:
        bound = wall_target(e)
        checks = [("wall <= %.2f of the floor (%.2f)" % (bound, e["wall_vs_floor"]),
                   e["wall_vs_floor"] <= bound)]
        if e.get("wall_vs_shape") is not None and bound <= 0.2:
            checks.append(("wall <= %.1f of the shape's (%.2f)"
                           % (SHAPE_BOUND, e["wall_vs_shape"]),
                           e["wall_vs_shape"] <= SHAPE_BOUND))
        checks.append(("peak <= 8 images + 4 MiB", e["vidrask_peak_kib"] <= e["peak_bound_kib"]))
        print("  %dx%dx%d %-9s %s" % (e["width"], e["height"], e["frames"], e["orientation"],
                                       "; ".join(
            "%s: %s" % (text, "met" if ok else "MISSED") for text, ok in checks)))
    print()
    print("Median times in ms (wall / CPU):")
    print("| frame | rows | vidrask | vidrask serial | ffmpeg -threads 1 | ffmpeg | cp "
          "| empty files | floor | ffmpeg peak memory |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for e in summary:
        cells = []
        for key in ("vidrask", "vidrask_serial", "ffmpeg_t1", "ffmpeg", "cp", "empty_files",
                    "floor"):
            cells.append("%.1f / %.1f" % (1e3 * e[key + "_wall_s"], 1e3 * e[key + "_cpu_s"]))
        print("| %dx%dx%d | %s | %s | %.0f MiB |" % (
            e["width"], e["height"], e["frames"], e["orientation"], " | ".join(cells),
            max(e["ffmpeg_peak_kib"], e["ffmpeg_t1_peak_kib"]) / 1024))
    print()
    print("Workers, bottom-up files: median wall / CPU in ms, peak memory in KiB:")
    print("| frame | serial | " + " | ".join("%s workers" % w for w in WORKER_COUNTS)
          + " | the program's choice |")
    print("|---|---:|" + "---:|" * len(WORKER_COUNTS) + "---:|")
    for e in summary:
        if e["orientation"] != "bottom-up":
            continue
        keys = ["vidrask_serial"] + ["vidrask_%s_workers" % w for w in WORKER_COUNTS] + ["vidrask"]
        print("| %dx%dx%d | %s |" % (e["width"], e["height"], e["frames"], " | ".join(
            "%.1f / %.1f, %.0f" % (1e3 * e[k + "_wall_s"], 1e3 * e[k + "_cpu_s"], e[k + "_peak_kib"])
            for k in keys)))
    if "wall_vs_shape" in summary[0]:
        print_shape_table(summary)


def print_shape_table(summary):
    print()
    print("The threaded run against the floor and the file shape (%s threads); "
          "the last two columns are median wall / CPU times in ms:" % SHAPE_THREADS)
    print("| frame | frames | rows | wall / floor | shape: wall / floor | wall / shape "
          "| CPU / shape | vidrask | shape |")
    print("|---|---:|---|---:|---:|---:|---:|---:|---:|")
    for e in summary:
        print("| %dx%d | %d | %s | %.2f | %.2f | %.2f | %.2f | %.1f / %.1f | %.1f / %.1f |"
              % (e["width"], e["height"], e["frames"], e["orientation"], e["wall_vs_floor"],
                 e["shape_wall_vs_floor"], e["wall_vs_shape"], e["cpu_vs_shape"],
                 1e3 * e["vidrask_wall_s"], 1e3 * e["vidrask_cpu_s"],
                 1e3 * e["shape_wall_s"], 1e3 * e["shape_cpu_s"]))


def parse_workload(text):
    size, bottom_up, top_down = text.split(",")
    width, height, frames = (int(part) for part in size.split("x"))
    return width, height, frames, bottom_up, top_down


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--vidrask", required=True)
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--shape", help="the file shape (bench/file_shape.c), built")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--work", required=True, help="output folder, emptied for each run")
    parser.add_argument("--results", required=True, help="folder for the CSV files")
    parser.add_argument("workloads", nargs="+",
                        help="WxHxN,BOTTOM_UP.avi,TOP_DOWN.avi")
    args = parser.parse_args()
    workloads = [parse_workload(text) for text in args.workloads]
    rows, peaks = measure(args, workloads)
    write_csv(os.path.join(args.results, "runs.csv"), rows)
    summary = summarize(rows, peaks, workloads)
    write_csv(os.path.join(args.results, "results.csv"), summary)
    print_table(summary)


if __name__ == "__main__":
    main()
