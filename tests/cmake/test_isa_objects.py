#!/usr/bin/env python3
"""The objects compiled for AVX2 or AVX-512 define nothing another object may
take but their entry points.

    test_isa_objects.py BUILD_DIR

A weak symbol (an inline function or a template instantiated with a type of
external linkage) defined in such an object could be chosen by the linker
for every caller, and would then run AVX-512 instructions on any processor.
The vector policies (src/simd) and the kernels over them have internal
linkage; this holds them to it: every *_avx2.cc / *_avx512.cc object may
define global functions (its entry points) and nothing weak.
"""
import subprocess
import sys
from pathlib import Path


def main():
    build = Path(sys.argv[1])
    objects = sorted(p for p in build.rglob("*.o")
                     if p.name.endswith(("_avx2.cc.o", "_avx512.cc.o")))
    if not objects:
        print(f"no instruction-set objects under {build}")
        return 1
    bad = []
    for obj in objects:
        listing = subprocess.run(["nm", "--defined-only", "-C", str(obj)], capture_output=True,
                                 text=True, check=True).stdout
        for line in listing.splitlines():
            parts = line.split(" ", 2)
            # DW.ref.* are the compiler's own references to the exception
            # personality routine (as under the sanitizers): data, not code.
            if len(parts) == 3 and parts[1] in ("W", "V", "u", "i") and \
                    not parts[2].startswith("DW.ref."):
                bad.append(f"{obj.name}: {parts[1]} {parts[2]}")
    for line in bad:
        print("weak or shared symbol in an instruction-set object: " + line)
    print(f"{len(objects)} instruction-set objects, {len(bad)} such symbols")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
