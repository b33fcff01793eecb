#!/usr/bin/env python3
"""Whole-run benchmark of quornavel.

Runs realistic cases with one worker (the process pinned to one processor with
taskset, which the program honours) and with every processor, under the
scalar kernel (QUORNAVEL_KERNEL=scalar) and under the kernel the program
chooses (the vector lanes where the processor has them), and prints the grid
stage's cell evaluations per second per worker, the speedup, and the peak
resident memory of each run (from /usr/bin/time -v).

    bench/run_bench.py [--exe build/quornavel] [--repeat 3] [--memory]

Each case is run --repeat times with one worker and with every processor,
alternately, and the medians are shown: on a shared or virtual machine single
runs vary by tens of percent.

--memory adds the largest grid, 4001 x 4001 nodes over one sample with the
grid files written, for the peak-memory figure.
"""
import argparse
import math
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time


def write_inputs(directory, npts, nx, ny, grid_out, seed=1):
    rng = random.Random(seed)
    length = 2.0 * math.pi
    # A random-phase sea state: a few dozen Fourier modes of decaying amplitude.
    modes = [(m, 0.6 / (1.0 + 0.2 * m * m), rng.uniform(0.0, 2.0 * math.pi)) for m in range(-12, 13)]
    with open(os.path.join(directory, "inp_series_dst.dat"), "w") as f:
        f.write("benchmark: random-phase signal\n%d\n%.17g\n" % (npts, length))
        for i in range(npts):
            x = length * i / npts
            re_q = sum(a * math.cos(m * x + p) for m, a, p in modes)
            im_q = sum(a * math.sin(m * x + p) for m, a, p in modes)
            f.write("%.17g %.17g\n" % (re_q, im_q))
    with open(os.path.join(directory, "par_dst.dat"), "w") as f:
        f.write("1.0\n-1.0\n-3.0\n0.01\n3.0\n2.0\n%5d\n%5d\n   30\n1.0E-10\n    1\n    0\n%5d\n0.0\n"
                % (nx, ny, grid_out))


def affinity():
    return sorted(os.sched_getaffinity(0))


def run_case(exe, directory, pin_to_one=None, kernel=None):
    """pin_to_one: a processor to pin the run to (one worker), or None for all;
    kernel: a kernel to ask for by name, or None for the program's choice."""
    cmd = ["/usr/bin/time", "-v", exe]
    if pin_to_one is not None:
        cmd = ["taskset", "-c", str(pin_to_one)] + cmd
    env = dict(os.environ)
    env.pop("QUORNAVEL_KERNEL", None)
    if kernel is not None:
        env["QUORNAVEL_KERNEL"] = kernel
    stamps = {}
    start = time.monotonic()
    with subprocess.Popen(cmd, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, env=env) as proc:
        for line in proc.stdout:
            text = line.strip()
            if text in ("In Grid_Main", "Out Grid_Main") and text not in stamps:
                stamps[text] = time.monotonic()
        err = proc.stderr.read()
        proc.wait()
    total = time.monotonic() - start
    if proc.returncode != 0:
        sys.exit("quornavel failed in %s:\n%s" % (directory, err))
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    grid = stamps["Out Grid_Main"] - stamps["In Grid_Main"]
    return grid, total, int(rss.group(1)) if rss else -1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "quornavel"))
    parser.add_argument("--repeat", type=int, default=3, help="runs of each case (medians shown)")
    parser.add_argument("--memory", action="store_true", help="add the 4001 x 4001 memory case")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    workers = len(affinity())
    cases = [(1024, 200, 200, 0), (4096, 400, 400, 0)]
    print("quornavel whole-run benchmark, %d processors available" % workers)
    print("%-22s %-8s %7s %10s %10s %16s %9s %11s %10s" % (
        "case", "kernel", "workers", "grid s", "run s", "cells/s/worker", "speedup",
        "efficiency", "peak MB"))
    for npts, nx, ny, grid_out in cases:
        cells = (nx * ny + nx) * npts
        name = "npts=%d %dx%d" % (npts, nx, ny)
        with tempfile.TemporaryDirectory() as d:
            write_inputs(d, npts, nx, ny, grid_out)
            scalar_one = None
            for kernel, label in (("scalar", "scalar"), (None, "chosen")):
                ones, alls = [], []
                # The one-worker runs move from processor to processor: on a
                # virtual machine some processors are markedly slower than others.
                cpus = affinity()
                for r in range(max(1, args.repeat)):
                    ones.append(run_case(exe, d, pin_to_one=cpus[r % len(cpus)], kernel=kernel))
                    alls.append(run_case(exe, d, kernel=kernel))
                one_grid, one_total, one_rss = (statistics.median(x) for x in zip(*ones))
                all_grid, all_total, all_rss = (statistics.median(x) for x in zip(*alls))
                if scalar_one is None:
                    scalar_one = one_grid
                print("%-22s %-8s %7d %10.2f %10.2f %16.3e %9.2f %11s %10.1f" % (
                    name, label, 1, one_grid, one_total, cells / one_grid, scalar_one / one_grid,
                    "100%", one_rss / 1024))
                speedup = one_grid / all_grid
                print("%-22s %-8s %7d %10.2f %10.2f %16.3e %9.2f %10.0f%% %10.1f" % (
                    name, label, workers, all_grid, all_total, cells / all_grid / workers,
                    scalar_one / all_grid, 100.0 * speedup / workers, all_rss / 1024))
    print("speedup: against the scalar kernel on one worker; efficiency: of the workers")
    if args.memory:
        with tempfile.TemporaryDirectory() as d:
            write_inputs(d, 1, 4001, 4001, 1)
            grid, total, rss = run_case(exe, d)
        print("%-22s %7d %10.2f %10.2f %16s %9s %11s %10.1f" % (
            "npts=1 4001x4001 files", workers, grid, total, "", "", "", rss / 1024))


if __name__ == "__main__":
    main()
