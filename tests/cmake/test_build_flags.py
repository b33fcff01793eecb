#!/usr/bin/env python3
"""Every C++ file the build compiles carries the exactness flags.

    test_build_flags.py BUILD_DIR/compile_commands.json

The outputs are compared byte for byte, so each real operation must be
rounded on its own in the program, its tests and its benchmarks alike:
every compile command needs -ffp-contract=off and -fno-fast-math, and none
may turn contraction or value-changing math optimisations back on.
"""
import json
import shlex
import sys

REQUIRED = ("-ffp-contract=off", "-fno-fast-math")
FORBIDDEN = ("-ffast-math", "-Ofast", "-ffp-contract=fast", "-ffp-contract=on",
             "-funsafe-math-optimizations", "-fassociative-math", "-freciprocal-math",
             "-ffinite-math-only", "-fno-signed-zeros")


def arguments(entry):
    return entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])


def main():
    with open(sys.argv[1]) as f:
        entries = [e for e in json.load(f) if e["file"].endswith((".cc", ".cpp", ".cxx"))]
    if not entries:
        sys.exit("no C++ compile command in " + sys.argv[1])
    faults = []
    for entry in entries:
        args = arguments(entry)
        missing = [flag for flag in REQUIRED if flag not in args]
        present = [flag for flag in FORBIDDEN if flag in args]
        if missing or present:
            faults.append("%s: missing %s, forbidden %s" % (entry["file"], missing, present))
    for fault in faults:
        print(fault)
    print("%d C++ compile commands checked, %d without the exactness flags"
          % (len(entries), len(faults)))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
