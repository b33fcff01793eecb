#!/usr/bin/python3
"""The examples under examples/: each runs, finds what its README says, and
draws.

Every eigenvalue a run accepts is checked against Δ² − 1 computed here apart
from the program, cell by cell from the closed-form exponential of each cell's
matrix, so the examples without a closed form are checked too.  The program to
run is named by QUORNAVEL_EXE (ctest sets it).
"""

import math
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import numpy as np

SOURCE = Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"
TOOL = SOURCE / "tools" / "quornavel-plot"
EXE = os.environ.get("QUORNAVEL_EXE", "")

# Eigenvalues each example must find: (ζ, tolerance, where the value comes from).
EXPECTED = {
    "constant": [
        # q = 1, L = 2π: Δ = cos(2π·sqrt(ζ² + 1)), zeros of Δ² − 1 at ζ² = m²/4 − 1.
        (1j, 1e-12, "m = 0, simple, on a grid node"),
        (0.75 ** 0.5 * 1j, 1e-5, "m = 1, double"),
        (0, 1e-12, "m = 2, fourfold, on a grid node"),
        (-(1.25 ** 0.5), 1e-5, "m = 3, double"),
        (1.25 ** 0.5, 1e-5, "m = 3, double"),
        (-(3 ** 0.5), 1e-5, "m = 4, double"),
        (3 ** 0.5, 1e-5, "m = 4, double"),
    ],
    "plane_wave": [
        # q = e^{ix}: the spectrum of q = 1 moved by −k/2 = −0.5; 64 samples of
        # the wave lower the imaginary parts by about A(kδ)²/24 = 4e-4.
        (-0.5 + 1j, 5e-4, "m = 0, simple"),
        (-0.5 + 0.75 ** 0.5 * 1j, 1e-3, "m = 1, double"),
    ],
    "sech_pulse": [
        # No closed form: the values of the bundled run; a run of the same
        # pulse with 4096 samples agrees to 1e-4 (0.2572252i, 0.3313686i, 0.8989543i).
        (0.2572251j, 1e-6, "lower end of the background's gap"),
        (0.3313808j, 1e-6, "upper end of the background's gap"),
        (0.8988571j, 1e-6, "the pulse"),
    ],
    "sea_state": [],
}
# How many eigenvalues each run accepts.
COUNTS = {"constant": 7, "plane_wave": 2, "sech_pulse": 3, "sea_state": 18}


def read_signal(path):
    lines = path.read_text().splitlines()
    npts, length = int(lines[1]), float(lines[2])
    values = np.array(" ".join(lines[3:]).split()[:2 * npts], dtype=float)
    return values[0::2] + 1j * values[1::2], length


def read_parameter(path, line):
    return float(path.read_text().splitlines()[line - 1][:15])


def discriminant(q, length, zeta, lam=1.0, sign=-1.0):
    """Δ(ζ) of the piecewise-constant potential: the product of the cells'
    exp(δ·[[−iζ, u], [v, iζ]]) = cosh(δw)·I + sinh(δw)/w·A, w² = uv − ζ²."""
    delta = length / len(q)
    m = np.eye(2, dtype=complex)
    for sample in q:
        u, v = lam * sample, lam * sign * np.conj(sample)
        w = np.sqrt(u * v - zeta * zeta + 0j)
        a = np.array([[-1j * zeta, u], [v, 1j * zeta]])
        sinh_w = np.sinh(delta * w) / w if w != 0 else delta
        m = (np.cosh(delta * w) * np.eye(2) + sinh_w * a) @ m
    return (m[0, 0] + m[1, 1]) / 2


def main_spectrum(directory):
    lines = (directory / "Main_Sp_Zeros.dat").read_text().splitlines()
    return [complex(float(line[5:23]), float(line[23:41])) for line in lines[1:]]


@unittest.skipUnless(EXE, "QUORNAVEL_EXE names no program")
class Examples(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.runs = {}
        for example in sorted(p for p in EXAMPLES.iterdir() if p.is_dir()):
            d = Path(cls.tmp.name) / example.name
            d.mkdir()
            for name in ("inp_series_dst.dat", "par_dst.dat"):
                shutil.copy(example / name, d / name)
            done = subprocess.run([EXE], cwd=d, capture_output=True, text=True)
            cls.runs[example.name] = (d, done)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_example_is_listed_and_documented(self):
        self.assertEqual(set(self.runs), set(EXPECTED))
        for name in self.runs:
            readme = (EXAMPLES / name / "README.md").read_text()
            self.assertIn("## ", readme, name)

    def test_runs_find_the_expected_eigenvalues(self):
        for name, (d, done) in self.runs.items():
            with self.subTest(example=name):
                self.assertEqual(done.returncode, 0, done.stderr)
                found = main_spectrum(d)
                self.assertEqual(len(found), COUNTS[name], found)
                for zeta, tolerance, what in EXPECTED[name]:
                    distance = min(abs(z - zeta) for z in found)
                    self.assertLessEqual(distance, tolerance, f"{name}: {what} at {zeta}")

    def test_found_eigenvalues_are_zeros_of_the_discriminant(self):
        for name, (d, _) in self.runs.items():
            q, length = read_signal(d / "inp_series_dst.dat")
            lam, sign = read_parameter(d / "par_dst.dat", 1), read_parameter(d / "par_dst.dat", 2)
            for z in main_spectrum(d):
                with self.subTest(example=name, zeta=z):
                    zc = complex(z.real, lam * z.imag)  # the ζ the program works at
                    # A zero given to ten digits: |Δ² − 1| there is far below
                    # its values a step of 1e-3 away (1e-3 allows the fourfold
                    # zero of the constant signal, where the values fall as h⁴).
                    here = abs(discriminant(q, length, zc, lam, sign) ** 2 - 1)
                    around = min(abs(discriminant(q, length, zc + h, lam, sign) ** 2 - 1)
                                 for h in (1e-3, -1e-3, 1e-3j, -1e-3j))
                    self.assertLess(here, 1e-3 * around)
                    # Integrating d/dx(|v1|² − |v2|²) over a period of a
                    # periodic or antiperiodic solution: |λ·Im ζ| ≤ λ·max|q|
                    # at the ζ the program computes with, Im ζ being the
                    # file's.
                    self.assertLessEqual(abs(z.imag), np.abs(q).max() + 1e-9)

    def test_examples_draw(self):
        for name, (d, _) in self.runs.items():
            with self.subTest(example=name):
                done = subprocess.run([str(TOOL), str(d), "--size", "600x450"],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.count("wrote "), 3)

    def test_generated_signals_are_reproduced_by_their_scripts(self):
        for script in sorted(EXAMPLES.glob("*/make_signal.py")):
            with self.subTest(example=script.parent.name), tempfile.TemporaryDirectory() as d:
                done = subprocess.run(["/usr/bin/python3", str(script)], cwd=d,
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                made = (Path(d) / "inp_series_dst.dat").read_text().splitlines()
                kept = (script.parent / "inp_series_dst.dat").read_text().splitlines()
                # Header, count and length exactly; the samples to a few units
                # in the last place: numpy's vectorised exp and sin take other
                # code paths (and last bits) on processors with other vector
                # units, so the script cannot promise the same digits
                # everywhere.
                self.assertEqual(made[:3], kept[:3])
                self.assertEqual(len(made), len(kept))
                made_values = np.array(" ".join(made[3:]).split(), dtype=float)
                kept_values = np.array(" ".join(kept[3:]).split(), dtype=float)
                scale = np.abs(kept_values).max()
                np.testing.assert_allclose(made_values, kept_values, rtol=0,
                                           atol=8 * np.finfo(float).eps * scale)


if __name__ == "__main__":
    unittest.main(verbosity=2)
