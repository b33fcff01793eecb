#!/usr/bin/env python3
"""The census's time against the grid run's, on the same box.

For each bundled example and a 1024-sample random sea, runs quornavel on its
own grid, quornavel on a 200 x 200 grid over the same box (the cost the census
should not exceed) and quornavel-census, each with one worker (pinned to one
processor with taskset, which both programs honour) and with every processor,
and prints the fastest of --repeat runs (the machine may be shared: the
minimum is the least disturbed) with the census's evaluations of the
discriminant and its share of the 200 x 200 run's time.

    bench/census_bench.py [--build build] [--repeat 3]
"""
import argparse
import math
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def random_sea(directory, npts=1024, length=128.0, seed=7):
    """A random-phase sea with a Gaussian wave-number spectrum, rms 0.5."""
    rng = random.Random(seed)
    modes = []
    for n in range(-40, 41):
        k = 2.0 * math.pi * n / length
        modes.append((k, math.exp(-k * k / (4.0 * 0.4 ** 2)), rng.uniform(0.0, 2.0 * math.pi)))
    rms = math.sqrt(sum(a * a for _, a, _ in modes))
    with open(os.path.join(directory, "inp_series_dst.dat"), "w") as f:
        f.write("benchmark: random-phase sea, %d samples\n%d\n%.17g\n" % (npts, npts, length))
        for i in range(npts):
            x = length * i / npts
            re_q = sum(0.5 * a / rms * math.cos(k * x + p) for k, a, p in modes)
            im_q = sum(0.5 * a / rms * math.sin(k * x + p) for k, a, p in modes)
            f.write("%.17g %.17g\n" % (re_q, im_q))
    with open(os.path.join(directory, "par_dst.dat"), "w") as f:
        f.write("1.0\n-1.0\n-1.5\n0.01\n1.5\n1.0\n  151\n  100\n   50\n1.0E-10\n    1\n    0\n"
                "    0\n0.0\n")


def with_grid(src, dst, nx, ny):
    """par_dst.dat of src with nx, ny replaced and the grid files off."""
    with open(os.path.join(src, "par_dst.dat")) as f:
        lines = f.read().split("\n")
    lines[6] = "%5d" % nx
    lines[7] = "%5d" % ny
    lines[12] = "    0"
    with open(os.path.join(dst, "par_dst.dat"), "w") as f:
        f.write("\n".join(lines))
    shutil.copy(os.path.join(src, "inp_series_dst.dat"), dst)


def timed(cmd, cwd, cpu):
    if cpu is not None:
        cmd = ["taskset", "-c", str(cpu)] + cmd
    start = time.monotonic()
    proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    elapsed = time.monotonic() - start
    if proc.returncode != 0:
        sys.exit("%s failed in %s:\n%s" % (cmd[-1], cwd, proc.stderr))
    return elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=3, help="runs of each case (the fastest shown)")
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "quornavel"))
    census = os.path.abspath(os.path.join(args.build, "quornavel-census"))
    cpus = sorted(os.sched_getaffinity(0))
    print("quornavel-census against quornavel on the same box, %d processors available" % len(cpus))
    print("%-16s %5s %7s %7s %9s %9s %9s %9s %8s" % (
        "case", "npts", "workers", "points", "evals", "census s", "grid s", "200x200 s",
        "census/200x200"))
    with tempfile.TemporaryDirectory() as work:
        cases = []
        for name in ("constant", "plane_wave", "sech_pulse", "sea_state"):
            cases.append((name, os.path.join(ROOT, "examples", name)))
        sea = os.path.join(work, "random_1024")
        os.mkdir(sea)
        random_sea(sea)
        cases.append(("random 1024", sea))
        for name, src in cases:
            own = os.path.join(work, name.replace(" ", "_") + "_own")
            big = os.path.join(work, name.replace(" ", "_") + "_200")
            os.makedirs(own, exist_ok=True)
            os.makedirs(big, exist_ok=True)
            for f in ("par_dst.dat", "inp_series_dst.dat"):
                shutil.copy(os.path.join(src, f), own)
            with_grid(src, big, 200, 200)
            with open(os.path.join(own, "inp_series_dst.dat")) as f:
                npts = int(f.read().split("\n")[1])
            for label, cpu_of in (("1", lambda r: cpus[r % len(cpus)]), (str(len(cpus)), lambda r: None)):
                runs = {"census": [], "grid": [], "200": []}
                for r in range(max(1, args.repeat)):
                    runs["grid"].append(timed([program], own, cpu_of(r)))
                    runs["census"].append(timed([census], own, cpu_of(r)))
                    runs["200"].append(timed([program], big, cpu_of(r)))
                with open(os.path.join(own, "census.dat")) as f:
                    text = f.read()
                evals = re.search(r"evaluations of Delta in all: (\d+)", text).group(1)
                points = sum(1 for line in text.splitlines() if line and not line.startswith("#"))
                c, g, b = (min(runs[k]) for k in ("census", "grid", "200"))
                print("%-16s %5d %7s %7d %9s %9.3f %9.3f %9.3f %8.2f" % (
                    name, npts, label, points, evals, c, g, b, c / b))


if __name__ == "__main__":
    main()
