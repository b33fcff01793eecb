#!/usr/bin/python3
"""Writes inp_series_dst.dat of this example: a random-phase sea state

    q(x) = sum_n a_n exp(i (k_n x + phi_n)),  k_n = 2 pi n / L, |n| <= 16,

with a Gaussian wavenumber spectrum a_n^2 ~ exp(-k_n^2 / (2 sigma^2)), an rms
amplitude of 0.5 and phases phi_n drawn uniformly from [0, 2 pi) with a fixed
seed.  Needs numpy (Debian's python3-numpy)."""
import numpy as np

L, N = 64.0, 256                # period and number of samples
M, SIGMA, RMS = 16, 0.4, 0.5    # modes on each side, spectral width, rms amplitude

rng = np.random.default_rng(2024)
k = 2 * np.pi * np.arange(-M, M + 1) / L
power = np.exp(-0.5 * (k / SIGMA) ** 2)
a = RMS * np.sqrt(power / power.sum())
phi = rng.uniform(0, 2 * np.pi, k.size)
x = L * np.arange(N) / N
q = (a[:, None] * np.exp(1j * (k[:, None] * x + phi[:, None]))).sum(axis=0)

with open("inp_series_dst.dat", "w") as f:
    f.write("random-phase sea state, Gaussian spectrum sigma_k = 0.4, rms 0.5, L = 64\n")
    f.write(f"{N}\n{L!r}\n")
    for z in q:
        f.write(f"{z.real!r} {z.imag!r}\n")
