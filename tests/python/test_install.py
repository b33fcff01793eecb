#!/usr/bin/python3
"""The package installs with pip from a copy of python/, without any package
index: into a virtual environment that sees Debian's numpy, setuptools and
wheel (--system-site-packages), with --no-build-isolation.  The installed
copy then runs quornavel (named by QUORNAVEL_EXE) from another directory."""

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
    done = subprocess.run([sys.executable, "-c", "import ensurepip, venv, setuptools, wheel"],
                          capture_output=True)
    return done.returncode == 0


@unittest.skipUnless(EXE, "QUORNAVEL_EXE names no program")
@unittest.skipUnless(have_venv_and_pip(), "needs python3-venv, python3-setuptools, python3-wheel")
class Install(unittest.TestCase):

    def test_pip_install_without_an_index(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            source = tmp / "python"
            shutil.copytree(SOURCE / "python", source,
                            ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
            env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_INDEX_URL")}
            subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", tmp / "venv"],
                           check=True, env=env)
            python = tmp / "venv" / "bin" / "python"
            done = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation",
                                   "--no-index", "--quiet", source],
                                  capture_output=True, text=True, env=env, cwd=tmp)
            self.assertEqual(done.returncode, 0, done.stderr)
            script = textwrap.dedent("""
                import pathlib
                import numpy as np, quornavel
                print(quornavel.__file__)
                print((pathlib.Path(quornavel.__file__).parent / "py.typed").is_file())
                quornavel.write_inputs("run", np.ones(8), 6.283185307179586, ymin=-0.25, ny=36)
                r = quornavel.run("run")
                print(len(r.eigenvalues), r.grid.modulus.shape)
            """)
            done = subprocess.run([python, "-c", script], capture_output=True, text=True,
                                  env=env, cwd=tmp)
            self.assertEqual(done.returncode, 0, done.stderr)
            where, typed, result = done.stdout.splitlines()
            self.assertTrue(where.startswith(str(tmp / "venv")), where)
            self.assertEqual(typed, "True")  # the mark of a package with type hints
            self.assertEqual(result, "7 (36, 81)")  # examples/constant's seven points


if __name__ == "__main__":
    unittest.main(verbosity=2)
