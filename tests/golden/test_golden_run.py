#!/usr/bin/env python3
"""Whole runs against their checked-in bytes.

    test_golden_run.py [--exe QUORNAVEL] [--regenerate]

Each case under tests/golden/ holds a run's two input files and, in
expected/, the console (console.txt) and the 15 output files that the
program wrote on them.  The test runs the program on a copy of the inputs in
a temporary directory, once on every processor this process may use and
once on one, and compares the console and every file byte for byte; standard
error must stay empty and the run must leave no other file.  Unlike the
identity tests, which compare the program with itself, this catches a change
that moves every kernel and worker count alike.

The program is QUORNAVEL_EXE (ctest sets it), or --exe.  --regenerate writes
expected/ afresh from a run instead of comparing (make regenerate-golden):
only for a change of the outputs that is meant, and reviewed as such.
"""
import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
INPUTS = ("inp_series_dst.dat", "par_dst.dat")
OUTPUTS = (
    "Floquet_Real_Wavenumber.dat", "Grid_Main_Real.dat", "Grid_Main_Imag.dat",
    "Grid_Main_Modulus.dat", "Main_Sp_Zeros.dat", "Main_Sp_Zeros_graf.dat",
    "Main_Sp_Zeros_graf_four.dat", "Main_Sp_Zeros_graf_four2.dat",
    "Imag_Spine_Coordinates.dat", "Real_Spine_Coordinates.dat", "Spine_Coordinates.dat",
    "Spine_Coordinates_graf.dat", "Spine_Coordinates_graf_four.dat",
    "Spine_Coordinates_graf_four2.dat", "spectrum.dat",
)
CONSOLE = "console.txt"


def cases():
    return sorted(p for p in HERE.iterdir() if (p / "par_dst.dat").is_file())


def run(exe, case, one_processor):
    """The console and the outputs of one run on the inputs of `case`."""
    with tempfile.TemporaryDirectory(prefix="quornavel-golden-") as d:
        for name in INPUTS:
            shutil.copyfile(case / name, Path(d) / name)

        def on_one_processor():
            os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})

        done = subprocess.run([exe], cwd=d, capture_output=True, stdin=subprocess.DEVNULL,
                              preexec_fn=on_one_processor if one_processor else None)
        problems = []
        if done.returncode != 0 or done.stderr:
            problems.append(f"exit status {done.returncode}, standard error "
                            f"{done.stderr.decode(errors='replace')!r}")
        left = sorted(set(os.listdir(d)) - set(INPUTS) - set(OUTPUTS))
        if left:
            problems.append("files not in the list of outputs: " + ", ".join(left))
        got = {CONSOLE: done.stdout}
        for name in OUTPUTS:
            path = Path(d) / name
            got[name] = path.read_bytes() if path.is_file() else None
        return got, problems


def first_difference(name, want, got):
    if got is None:
        return f"{name}: not written"
    diff = difflib.unified_diff(want.decode(errors="replace").splitlines(),
                                got.decode(errors="replace").splitlines(),
                                f"expected/{name}", name, n=1, lineterm="")
    lines = list(diff)
    shown = "\n".join(lines[:12]) if lines else "(the same lines; line ends differ)"
    return f"{name} differs:\n{shown}"


def check(exe, case):
    failures = []
    for one_processor in (False, True):
        how = "one processor" if one_processor else "every processor"
        got, problems = run(exe, case, one_processor)
        failures += [f"{case.name}, {how}: {p}" for p in problems]
        for name in (CONSOLE,) + OUTPUTS:
            want = (case / "expected" / name).read_bytes()
            if got[name] != want:
                failures.append(f"{case.name}, {how}: " + first_difference(name, want, got[name]))
    return failures


def regenerate(exe, case):
    got, problems = run(exe, case, False)
    if problems:
        sys.exit(f"{case.name}: " + "; ".join(problems))
    expected = case / "expected"
    shutil.rmtree(expected, ignore_errors=True)
    expected.mkdir()
    for name, data in got.items():
        if data is None:
            sys.exit(f"{case.name}: {name} was not written")
        (expected / name).write_bytes(data)
    print(f"{case.name}: expected/ written ({len(got)} files)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", default=os.environ.get("QUORNAVEL_EXE", ""),
                        help="the program (default: QUORNAVEL_EXE)")
    parser.add_argument("--regenerate", action="store_true",
                        help="write expected/ from a run instead of comparing")
    args = parser.parse_args()
    if not args.exe:
        sys.exit("no program: give --exe or set QUORNAVEL_EXE")
    # The runs start in their own directories.
    exe = str(Path(args.exe).resolve()) if os.sep in args.exe else args.exe
    if not cases():
        sys.exit(f"no case under {HERE}")
    if args.regenerate:
        for case in cases():
            regenerate(exe, case)
        return 0
    failures = [f for case in cases() for f in check(exe, case)]
    for failure in failures:
        print(failure)
    print(f"{len(cases())} case(s): " + ("every byte as checked in" if not failures
                                          else f"{len(failures)} difference(s)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
