#!/usr/bin/python3
"""The package installs with pip from a copy of the checkout's python/ (its
C++ sources beside it), without any package index: into a virtual
environment that sees Debian's numpy, setuptools, wheel and pybind11
(--system-site-packages), with --no-build-isolation, building the extension
module.  The installed copy then computes a spectrum in memory and runs
quornavel (named by QUORNAVEL_EXE) from another directory."""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
EXE = os.environ.get("QUORNAVEL_EXE", "")


def have_venv_and_pip():
    done = subprocess.run([sys.executable, "-c",
                           "import ensurepip, venv, setuptools, wheel, pybind11"],
                          capture_output=True)
    return done.returncode == 0


def four_processors():
    """The build compiles on every processor it may run on: four of them,
    on a machine shared with the rest of the suite."""
    cpus = sorted(os.sched_getaffinity(0))[:4]
    return lambda: os.sched_setaffinity(0, cpus)


@unittest.skipUnless(EXE, "QUORNAVEL_EXE names no program")
@unittest.skipUnless(have_venv_and_pip(),
                     "needs python3-venv, python3-setuptools, python3-wheel, python3-pybind11")
class Install(unittest.TestCase):

    def test_pip_install_without_an_index(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            source = tmp / "checkout" / "python"
            for part in ("python", "src"):
                shutil.copytree(SOURCE / part, tmp / "checkout" / part,
                                ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__",
                                                              "*.so"))
            shutil.copy(SOURCE / "CMakeLists.txt", tmp / "checkout")
            env = {k: v for k, v in os.environ.items()
                   if k not in ("PYTHONPATH", "PIP_INDEX_URL", "QUORNAVEL_EXTENSION")}
            subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", tmp / "venv"],
                           check=True, env=env)
            python = tmp / "venv" / "bin" / "python"
            done = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation",
                                   "--no-index", "--quiet", source],
                                  capture_output=True, text=True, env=env, cwd=tmp,
                                  preexec_fn=four_processors())
            self.assertEqual(done.returncode, 0, done.stderr)
            script = textwrap.dedent("""
                import pathlib
                import numpy as np, quornavel
                print(quornavel.__file__)
                print((pathlib.Path(quornavel.__file__).parent / "py.typed").is_file())
                s = quornavel.spectrum(np.ones(8), 6.283185307179586, box=(-2.0, 2.0, -0.25, 1.5),
                                       grid=(81, 36))
                quornavel.write_inputs("run", np.ones(8), 6.283185307179586, ymin=-0.25, ny=36)
                r = quornavel.run("run")
                # the files print ten digits
                print(len(r.eigenvalues), r.grid.modulus.shape, s.grid.f.shape,
                      np.allclose(s.eigenvalues, r.eigenvalues, rtol=1e-9, atol=0))
            """)
            done = subprocess.run([python, "-c", script], capture_output=True, text=True,
                                  env=env, cwd=tmp)
            self.assertEqual(done.returncode, 0, done.stderr)
            where, typed, result = done.stdout.splitlines()
            self.assertTrue(where.startswith(str(tmp / "venv")), where)
            self.assertEqual(typed, "True")  # the mark of a package with type hints
            # examples/constant's seven points, the same in memory
            self.assertEqual(result, "7 (36, 81) (36, 81) True")


class Flags(unittest.TestCase):
    """pip compiles the sources with the flags CMake gives them."""

    def test_setup_py_has_the_flags_of_cmakelists(self):
        import ast
        import re
        tree = ast.parse((SOURCE / "python" / "setup.py").read_text())
        values = {node.targets[0].id: ast.literal_eval(node.value) for node in tree.body
                  if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name)
                  and node.targets[0].id in ("FLAGS", "LANE_FLAGS")}
        cmake = (SOURCE / "CMakeLists.txt").read_text()
        release = re.search(r'set\(CMAKE_CXX_FLAGS_RELEASE "([^"]*)"\)', cmake).group(1).split()
        exactness = re.search(r"COMPILE_LANGUAGE:CXX>:([^>]*)>", cmake).group(1).split()
        standard = re.search(r"set\(CMAKE_CXX_STANDARD (\d+)\)", cmake).group(1)
        for flag in release + exactness + [f"-std=c++{standard}"]:
            self.assertIn(flag, values["FLAGS"])
        libm_lanes = (SOURCE / "src" / "libm_lanes" / "CMakeLists.txt").read_text()
        for text, name, ending in ((cmake, "QUORNAVEL_AVX2_SOURCES", "_avx2.cc"),
                                   (cmake, "QUORNAVEL_AVX512_SOURCES", "_avx512.cc"),
                                   (libm_lanes, "QUORNAVEL_LIBM_LANES_AVX2", "_avx2.cc"),
                                   (libm_lanes, "QUORNAVEL_LIBM_LANES_AVX512", "_avx512.cc")):
            lanes = re.search(r"set_source_files_properties\(\$\{" + name +
                              r'\}[^"]*"([^"]*)"', text).group(1).split(";")
            self.assertEqual(values["LANE_FLAGS"][ending], lanes, name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
