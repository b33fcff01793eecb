#!/usr/bin/env python3
"""quornavel.spectrum() in memory against the program on the same inputs.

A random-phase sea of 4096 samples on a 301 x 106 grid: the program run in a
directory on its two input files (writing its 15 files, the grid files on),
and spectrum() on the same array in a Python process, each with one worker
(pinned to one processor with taskset) and with every processor; the
fastest of --repeat runs of each is shown (the machine may be shared: the
minimum is the least disturbed).  The program's time is its process's,
reading and writing included; spectrum()'s is the call's, as a notebook
sees it; each also as processor time (all threads), which a loaded machine
disturbs less.  Then how long a Ctrl-C (SIGINT) takes to raise KeyboardInterrupt
in a large spectrum() call.

    bench/memory_bench.py [--build build] [--repeat 3]
"""
import argparse
import math
import os
import random
import resource
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
NPTS, LENGTH = 4096, 256.0
BOX, GRID = (-1.5, 1.5, 0.01, 1.0), (301, 106)

# Writes the inputs (run directory argv[1]) or times spectrum() (no argument):
# run by the Python of this benchmark in a process of its own, so that
# taskset pins it as it pins the program.
CHILD = r"""
import math, random, sys, time, warnings
import numpy as np
import quornavel

def sea(npts, length, seed=7):
    rng = random.Random(seed)
    x = length * np.arange(npts) / npts
    q = np.zeros(npts, dtype=complex)
    for n in range(-120, 121):
        k = 2.0 * math.pi * n / length
        q += math.exp(-k * k / (4.0 * 0.4 ** 2)) * np.exp(1j * (k * x + rng.uniform(0, 2 * math.pi)))
    return 0.5 * q / np.sqrt(np.mean(np.abs(q) ** 2))

npts, length, box, grid, workers = %(npts)d, %(length)r, %(box)r, %(grid)r, %(workers)r
q = sea(npts, length)
warnings.simplefilter("ignore", quornavel.BoxWarning)
if len(sys.argv) > 1:
    quornavel.write_inputs(sys.argv[1], q, length, xmin=box[0], xmax=box[1], ymin=box[2],
                           ymax=box[3], nx=grid[0], ny=grid[1], grid_out=1)
else:
    start, cpu = time.monotonic(), time.process_time()
    s = quornavel.spectrum(q, length, box=box, grid=grid, workers=workers, progress=False)
    print(time.monotonic() - start, time.process_time() - cpu, len(s.eigenvalues))
"""

INTERRUPTED = r"""
import time, numpy as np, quornavel
x = np.linspace(0, 20, 4096, endpoint=False)
told = []
def started(stage, done, total):
    if not told:
        told.append(1)
        print("started", flush=True)
try:
    quornavel.spectrum(0.3 + 1 / np.cosh(x - 10), 20.0, box=(-1.0, 1.0, 0.0, 1.4),
                       grid=(4001, 4001), progress=started)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
"""


def child(workers):
    return CHILD % dict(npts=NPTS, length=LENGTH, box=BOX, grid=GRID, workers=workers)


def run(cmd, cpu, env, cwd=None):
    """(wall time, processor time of the process and its threads, its output)."""
    if cpu is not None:
        cmd = ["taskset", "-c", str(cpu)] + cmd
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True)
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{done.stderr}")
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return elapsed, used, done.stdout


def interrupt_latency(env):
    proc = subprocess.Popen([sys.executable, "-c", INTERRUPTED], env=env, text=True,
                            stdout=subprocess.PIPE)
    assert proc.stdout.readline().strip() == "started"
    time.sleep(1.0)  # well into the grid
    sent = time.monotonic()
    proc.send_signal(signal.SIGINT)
    line = proc.stdout.readline().strip()
    latency = time.monotonic() - sent
    proc.wait()
    return latency if line == "KeyboardInterrupt" else math.nan


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=3, help="runs of each case (the fastest shown)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    program_path = os.path.join(build, "quornavel")
    extension = [os.path.join(build, "python", "quornavel", name)
                 for name in os.listdir(os.path.join(build, "python", "quornavel"))
                 if name.startswith("_core")]
    if not extension:
        sys.exit(f"no extension module in {build}/python/quornavel (pybind11 missing?)")
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"),
               QUORNAVEL_EXTENSION=extension[0])
    cpus = sorted(os.sched_getaffinity(0))
    print(f"spectrum() in memory against quornavel: {NPTS} samples, grid {GRID[0]} x {GRID[1]}, "
          f"{len(cpus)} processors available")
    with tempfile.TemporaryDirectory() as tmp:
        run([sys.executable, "-c", child(None), tmp], None, env)
        print(f"{'workers':>8} {'quornavel':>11} {'spectrum()':>11} {'ratio':>6}   "
              f"processor time: {'quornavel':>10} {'spectrum()':>11}")
        for cpu, label in ((cpus[0], "1"), (None, str(len(cpus)))):
            workers = 1 if cpu is not None else None
            # One of each in turn, so that a change of the machine's load meets both.
            program, memory = [], []
            for _ in range(args.repeat):
                wall, used, _ = run([program_path], cpu, env, cwd=tmp)
                program.append((wall, used))
                out = run([sys.executable, "-c", child(workers)], cpu, env)[2].split()
                memory.append((float(out[0]), float(out[1])))
            (pw, pc), (mw, mc) = (tuple(map(min, zip(*times))) for times in (program, memory))
            print(f"{label:>8} {pw:10.3f}s {mw:10.3f}s {mw / pw:6.3f}   "
                  f"{'':15} {pc:9.3f}s {mc:10.3f}s")
    print(f"Ctrl-C to KeyboardInterrupt in spectrum() on a 4001 x 4001 grid: "
          f"{interrupt_latency(env):.3f} s")


if __name__ == "__main__":
    main()
