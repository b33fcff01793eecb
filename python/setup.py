"""Builds the extension module quornavel._core from the checkout's C++
sources, and records the source checkout in the built package, so that
run() finds the checkout's build/quornavel also when the package is
installed.

The sources are compiled with the flags CMakeLists.txt gives them: C++20 at
-O2, every real operation rounded on its own (-ffp-contract=off
-fno-fast-math), and the vector lane sources (*_avx2.cc, *_avx512.cc) with
their instruction sets; the module runs the same code as the program and
computes the same doubles.  They are compiled side by side, one process per
processor this process may run on (taskset limits them).  Building needs g++,
Debian's python3-dev and python3-pybind11; pip installs the package without
any package index:

    pip install --no-build-isolation ./python
"""

import os
import sysconfig
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

CHECKOUT = Path(__file__).resolve().parent.parent
SOURCE = CHECKOUT / "src"

# CMakeLists.txt: CMAKE_CXX_STANDARD 20, CMAKE_CXX_FLAGS_RELEASE -O2, and
# quornavel_flags; pybind11 modules hide their symbols.
FLAGS = ["-std=c++20", "-O2", "-ffp-contract=off", "-fno-fast-math", "-Wall", "-Wextra",
         "-Wpedantic", "-fvisibility=hidden"]
# CMakeLists.txt: the COMPILE_OPTIONS of QUORNAVEL_AVX2_SOURCES and
# QUORNAVEL_AVX512_SOURCES.
LANE_FLAGS = {
    "_avx2.cc": ["-mavx2", "-mfma"],
    "_avx512.cc": ["-mavx512f", "-mavx512dq", "-mavx512vl", "-mavx2", "-mfma"],
}
# What the module leaves out: the programs' main functions, the run
# sequence, the MPI layer, and the tools that trace the C library.
LEFT_OUT = ("run/", "parallel/mpi/", "census/census_main.cc", "libm_lanes/tools/")


def module_sources() -> list[Path]:
    if not (SOURCE / "core").is_dir():
        raise SystemExit(f"quornavel: the C++ sources are not in {SOURCE}: the package is built "
                         "from python/ of a quornavel checkout")
    sources = [path for path in sorted(SOURCE.rglob("*.cc"))
               if not path.relative_to(SOURCE).as_posix().startswith(LEFT_OUT)]
    return sources + [CHECKOUT / "python" / "ext" / "core.cc"]


def flags_of(source: Path) -> list[str]:
    for ending, extra in LANE_FLAGS.items():
        if source.name.endswith(ending):
            return FLAGS + extra
    return FLAGS


class BuildModule(build_ext):
    def build_extension(self, ext):
        try:
            import pybind11
        except ImportError:
            raise SystemExit("quornavel: building the extension module needs pybind11 "
                             "(Debian's python3-pybind11)") from None
        compiler = self.compiler
        # Python's own flags carry -g: the module is built as the program is.
        for attribute in ("compiler_so", "compiler_cxx", "linker_so"):
            command = getattr(compiler, attribute, None)
            if command:
                setattr(compiler, attribute, [word for word in command if word != "-g"])
        include = [str(SOURCE), pybind11.get_include(), sysconfig.get_paths()["include"]]
        sources = module_sources()
        output = os.path.join(self.build_temp, "quornavel")

        def compile_one(source: Path) -> list[str]:
            return compiler.compile([str(source)], output_dir=output, include_dirs=include,
                                    extra_postargs=flags_of(source))

        workers = max(1, len(os.sched_getaffinity(0)))
        with ThreadPoolExecutor(workers) as pool:
            objects = [o for done in pool.map(compile_one, sources) for o in done]
        compiler.link_shared_object(objects, self.get_ext_fullpath(ext.name),
                                    extra_postargs=["-pthread"], target_lang="c++")


class BuildWithCheckout(build_py):
    def run(self):
        super().run()
        known = str(CHECKOUT) if (CHECKOUT / "CMakeLists.txt").is_file() else None
        target = Path(self.build_lib) / "quornavel" / "_checkout.py"
        target.write_text("# Written when the package was built: the checkout it came from.\n"
                          f"CHECKOUT = {known!r}\n")


setup(ext_modules=[Extension("quornavel._core", sources=["ext/core.cc"])],
      cmdclass={"build_py": BuildWithCheckout, "build_ext": BuildModule})
