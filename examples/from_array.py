#!/usr/bin/python3
"""From a numpy array to a picture of the census's points over |Δ² − 1|, in
memory: no file but the picture, no program started.  A pulse on a
background, q = 0.3 + sech(x − 10) over one period L = 20.

    PYTHONPATH=python examples/from_array.py [PICTURE]

PICTURE defaults to census_over_grid.png.  The extension module is found as
the package finds it: in the package (pip), or in the checkout's build/.
"""
import sys

import matplotlib
matplotlib.use("Agg")  # draw to a file, no display needed
import matplotlib.pyplot as plt
import numpy as np
import quornavel

picture = sys.argv[1] if len(sys.argv) > 1 else "census_over_grid.png"

x = np.linspace(0, 20, 256, endpoint=False)                      # one period, L = 20
q = 0.3 + 1 / np.cosh(x - 10)                                    # a real signal: Im q = 0
s = quornavel.spectrum(q, 20.0, box=(-1.0, 1.0, 0.0, 1.4), grid=(201, 141))
c = quornavel.census(q, 20.0, box=s.box)                         # every point in the box
plt.pcolormesh(s.grid.re, s.grid.im, np.log10(s.grid.modulus), shading="nearest")
plt.colorbar(label="log10 |Δ² − 1|")
plt.plot(c.points.real, c.points.imag, "o", mfc="none", color="red", label="census")
plt.plot(s.eigenvalues.real, s.eigenvalues.imag, "+", color="white", label="grid run")
plt.xlabel("Re ζ"); plt.ylabel("Im ζ/λ"); plt.legend(); plt.savefig(picture)

print(f"{len(c.points)} points in the box (Δ − 1: {c.counts[0]} zeros, Δ + 1: {c.counts[1]}), "
      f"{len(s.eigenvalues)} found by the grid run; picture: {picture}")
