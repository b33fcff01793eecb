#!/usr/bin/python3
"""Writes inp_series_dst.dat of this example: q(x) = B + A sech((x - L/2)/w)
sampled at x_j = j L/N, j = 0..N-1 (one period of the periodic pulse train)."""
import math

L, N = 20.0, 256      # period and number of samples
A, W, B = 1.0, 1.0, 0.3  # pulse amplitude and width, background

with open("inp_series_dst.dat", "w") as f:
    f.write("sech pulse on a background: q = 0.3 + sech(x - 10), L = 20\n")
    f.write(f"{N}\n{L!r}\n")
    for j in range(N):
        x = L * j / N
        q = B + A / math.cosh((x - L / 2) / W)
        f.write(f"{q!r} 0.0\n")
