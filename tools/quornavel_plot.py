"""Figures of a quornavel run.

Reads the files that a run leaves in its directory and draws three PNG
figures:

  spectral_plane.png        |Δ² − 1| over the grid, with the main-spectrum
                            eigenvalues and the spine candidates on top;
  floquet_real_axis.png     Re(Δ² − 1) along the real axis, with the band lines;
  eigenvalues_frequency.png the eigenvalues in frequency form, −Re ζ/π
                            against Im ζ.

Every coordinate is drawn in the units of par_dst.dat.  The program computes at
λ·Im ζ, but its eigenvalue and spine files already divide by λ, and the grid
nodes are ymin + (K2 − 1)·dy with ymin, ymax as written in par_dst.dat.

Only numpy and matplotlib (Debian's python3-numpy, python3-matplotlib) are
needed; drawing uses the Agg canvas and no display.
"""

import argparse
import math
import os
import re
import sys
from dataclasses import dataclass
from pathlib import Path

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import FixedLocator, FuncFormatter

PROG = "quornavel-plot"

SPECTRAL_PLANE = "spectral_plane.png"
FLOQUET_REAL_AXIS = "floquet_real_axis.png"
EIGENVALUES_FREQUENCY = "eigenvalues_frequency.png"

DEFAULT_SIZE = (1200, 900)
MIN_SIZE = (200, 150)
MAX_SIZE = (8000, 8000)

# Marker colours; tests look for the eigenvalue colour in the saved image.
EIGENVALUE_COLOUR = "#ff2020"
SPINE_COLOUR = "#ffffff"

GRID_FIELD = 16  # "(401d16.8)"
GRID_PER_RECORD = 401
ZERO_FIELD = 18  # "(i5,4e18.10)" and "(2e18.10)"


class PlotError(Exception):
    """A file that is missing, unreadable or not what a run writes."""


# ---------------------------------------------------------------------------
# Numbers as the program writes and reads them

_OUTPUT_REAL = re.compile(r"([+-]?(?:\d+\.?\d*|\.\d+))(?:[EeDd]([+-]?\d+)|([+-]\d+))?")
_NON_FINITE = re.compile(r"([+-]?)(Infinity|Inf|NaN)")


def parse_real(text):
    """A real as the program renders it: free-form, E, D or non-finite.

    Exponents of three digits drop their letter (0.1000000000-119).  A field of
    asterisks is a value that did not fit its field and reads as NaN.
    """
    t = text.strip()
    if t and t.strip("*") == "":
        return math.nan
    m = _OUTPUT_REAL.fullmatch(t)
    if m:
        exponent = m.group(2) or m.group(3) or "0"
        return float(f"{m.group(1)}e{exponent}")
    m = _NON_FINITE.fullmatch(t)
    if m:
        value = math.nan if m.group(2) == "NaN" else math.inf
        return -value if m.group(1) == "-" else value
    raise ValueError(f"not a number: {t!r}")


_INPUT_REAL = re.compile(r"([+-]?)(\d*)(?:\.(\d*))?(?:[EeDd]([+-]?\d+)|([+-]\d+))?")


def fixed_real(line):
    """The real in columns 1–15 of a par_dst.dat line, as "(E15.10)" reads it.

    Blanks in the field are ignored and an empty field is 0; without a decimal
    point the last ten digits are the fraction (25 reads as 25e-10).
    """
    field = re.sub(r"\s", "", line[:15])
    if not field:
        return 0.0
    m = _INPUT_REAL.fullmatch(field)
    if not m or not ((m.group(2) or "") + (m.group(3) or "")):
        raise ValueError(f"columns 1-15 hold {line[:15].strip()!r}, not a real")
    sign, whole, fraction = m.group(1), m.group(2), m.group(3)
    exponent = int(m.group(4) or m.group(5) or "0")
    if fraction is None:
        exponent -= 10
        fraction = ""
    return float(f"{sign}{whole or '0'}.{fraction or '0'}e{exponent}")


def fixed_int(line):
    """The integer in columns 1–5 of a line, as "(I5)" reads it."""
    field = re.sub(r"\s", "", line[:5])
    if not field:
        return 0
    if not re.fullmatch(r"[+-]?\d+", field):
        raise ValueError(f"columns 1-5 hold {line[:5].strip()!r}, not an integer")
    return int(field)


def log_compress(x):
    """The program's compression: sign(x)·(log10|x| + 1) where |x| > 1."""
    x = np.asarray(x, dtype=float)
    with np.errstate(divide="ignore", invalid="ignore"):
        big = np.abs(x) > 1
        return np.where(big, np.copysign(np.log10(np.abs(x)) + 1, x), x)


def log_expand(y):
    """The inverse of log_compress."""
    y = np.asarray(y, dtype=float)
    with np.errstate(over="ignore", invalid="ignore"):
        big = np.abs(y) > 1
        return np.where(big, np.copysign(10.0 ** (np.abs(y) - 1), y), y)


# ---------------------------------------------------------------------------
# The files of a run


def _records(n):
    return f"{n} record{'' if n == 1 else 's'}"


@dataclass
class Parameters:
    """What the figures need from par_dst.dat: scale, sign and the grid."""

    lam: float
    sign: float
    xmin: float
    ymin: float
    xmax: float
    ymax: float
    nx: int
    ny: int
    grid_out: int

    @property
    def dx(self):
        return (self.xmax - self.xmin) / (self.nx - 1)

    @property
    def dy(self):
        return (self.ymax - self.ymin) / (self.ny - 1)

    def extent(self):
        """Image extent with each node at the centre of its cell."""
        return (self.xmin - self.dx / 2, self.xmax + self.dx / 2,
                self.ymin - self.dy / 2, self.ymax + self.dy / 2)

    def inside(self, x, y):
        x0, x1 = sorted((self.xmin, self.xmax))
        y0, y1 = sorted((self.ymin, self.ymax))
        return (x >= x0) & (x <= x1) & (y >= y0) & (y <= y1)


PARAMETER_LINES = {
    1: "lam", 2: "sign", 3: "xmin", 4: "ymin", 5: "xmax", 6: "ymax",
    7: "nx", 8: "ny", 13: "grid_out",
}
INTEGER_LINES = {7, 8, 13}


class RunDir:
    """The working directory of a finished run."""

    def __init__(self, path):
        self.path = Path(path)
        self.notes = []
        self._params = None
        if not self.path.is_dir():
            raise PlotError(f"{self.path}: no such directory")

    def note(self, text):
        self.notes.append(text)

    def exists(self, name):
        return (self.path / name).is_file()

    def mtime(self, name):
        return (self.path / name).stat().st_mtime_ns

    def lines(self, name):
        path = self.path / name
        try:
            with open(path, encoding="ascii", errors="replace", newline=None) as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            raise PlotError(f"{name}: not found in {self.path}; run quornavel there first") from None
        except OSError as e:
            raise PlotError(f"{name}: cannot be read: {e.strerror}") from None

    @property
    def params(self):
        if self._params is None:
            self._params = self._read_parameters()
        return self._params

    def _read_parameters(self):
        name = "par_dst.dat"
        lines = self.lines(name)
        if len(lines) < max(PARAMETER_LINES):
            raise PlotError(f"{name}: {len(lines)} lines, a parameter file has 14")
        values = {}
        for number, key in PARAMETER_LINES.items():
            line = lines[number - 1]
            try:
                values[key] = fixed_int(line) if number in INTEGER_LINES else fixed_real(line)
            except ValueError as e:
                raise PlotError(f"{name}, line {number}: {e}") from None
        return Parameters(**values)

    def grid_params(self):
        """The parameters, checked for a grid that can be drawn as an image."""
        p = self.params
        if p.nx < 2 or p.ny < 2:
            raise PlotError(f"par_dst.dat: a grid of {p.nx} x {p.ny} nodes (lines 7, 8); "
                            "the spectral plane needs at least 2 x 2")
        if p.lam == 0 or p.xmin == p.xmax or p.ymin == p.ymax:
            raise PlotError("par_dst.dat: the grid has no area (lines 1, 3-6)")
        return p

    # -- grids ------------------------------------------------------------

    def grid(self, name, header):
        """A grid file as an (nx, ny) array, row K1 holding K2 = 1..ny.

        Each K1 starts a new record; a row longer than 401 values goes on in
        further records.  The Grid_Main files start with nx and ny.
        """
        p = self.params
        lines = self.lines(name)
        at = 0
        if header:
            if len(lines) < 2:
                raise PlotError(f"{name}: ends before its two header records (nx, ny)")
            try:
                dims = (fixed_int(lines[0]), fixed_int(lines[1]))
            except ValueError as e:
                raise PlotError(f"{name}, header: {e}") from None
            if dims != (p.nx, p.ny):
                raise PlotError(f"{name}: a {dims[0]} x {dims[1]} grid, but par_dst.dat asks for "
                                f"{p.nx} x {p.ny}; the file is left from another run")
            at = 2
        values = np.empty((p.nx, p.ny))
        for k1 in range(p.nx):
            filled = 0
            while filled < p.ny:
                if at >= len(lines):
                    raise PlotError(f"{name}: ends at line {at} before the row K1 = {k1 + 1} "
                                    f"of the {p.nx} x {p.ny} grid is complete")
                line = lines[at].rstrip("\r")
                want = min(GRID_PER_RECORD, p.ny - filled)
                if len(line) != want * GRID_FIELD:
                    raise PlotError(f"{name}, line {at + 1}: {len(line)} columns; the row K1 = "
                                    f"{k1 + 1} needs {want} values of {GRID_FIELD} columns here")
                fields = [line[j * GRID_FIELD:(j + 1) * GRID_FIELD] for j in range(want)]
                try:
                    # The common form, 0.dddddddd with D and a two-digit exponent,
                    # at the speed a 4001 x 4001 grid needs; parse_real for the rest.
                    row = [float(f.replace("D", "E")) for f in fields]
                except ValueError:
                    row = []
                    for j, field in enumerate(fields):
                        try:
                            row.append(parse_real(field))
                        except ValueError as e:
                            raise PlotError(f"{name}, line {at + 1}, value {j + 1}: {e}") from None
                values[k1, filled:filled + want] = row
                filled += want
                at += 1
        if any(line.strip() for line in lines[at:]):
            raise PlotError(f"{name}: more records than a {p.nx} x {p.ny} grid holds "
                            f"(line {at + 1} on)")
        return values

    def modulus_grid(self):
        """Log-compressed |Δ² − 1| at every node, and the file(s) it came from.

        Grid_Main_Modulus.dat when the run wrote it (par_dst.dat line 13 is 1);
        otherwise rebuilt from the compressed Re Δ and Im Δ of the spine grids.
        """
        p = self.grid_params()
        name = "Grid_Main_Modulus.dat"
        if p.grid_out == 1 and self.exists(name):
            return self.grid(name, header=True), name
        if p.grid_out == 1:
            why = f"{name} is missing"
        elif self.exists(name):
            why = f"{name} is left from an earlier run (par_dst.dat line 13 is not 1)"
        else:
            why = "par_dst.dat line 13 is not 1, so the run wrote no Grid_Main files"
        self.note(f"{why}: |Δ² − 1| is rebuilt from Real_Spine_Coordinates.dat and "
                  "Imag_Spine_Coordinates.dat")
        re_delta = log_expand(self.grid("Real_Spine_Coordinates.dat", header=False))
        im_delta = log_expand(self.grid("Imag_Spine_Coordinates.dat", header=False))
        delta = re_delta + 1j * im_delta
        with np.errstate(over="ignore", invalid="ignore"):
            modulus = np.abs(delta * delta - 1)
        return log_compress(modulus), "Real_ and Imag_Spine_Coordinates.dat"

    # -- point lists --------------------------------------------------------

    def _columns(self, name, line, number, spans):
        try:
            return [parse_real(line[a:b]) for a, b in spans]
        except ValueError as e:
            raise PlotError(f"{name}, line {number}: {e}") from None

    def main_spectrum(self):
        """The eigenvalues of Main_Sp_Zeros.dat as (Re ζ, Im ζ/λ) rows."""
        name = "Main_Sp_Zeros.dat"
        lines = [line.rstrip("\r") for line in self.lines(name)]
        if not lines:
            raise PlotError(f"{name}: empty; a run writes the eigenvalue count first")
        records = [(n + 2, line) for n, line in enumerate(lines[1:]) if line.strip()]
        count = None
        if lines[0][:5].strip("* "):
            try:
                count = fixed_int(lines[0])
            except ValueError as e:
                raise PlotError(f"{name}, line 1: {e}") from None
        if count is not None and count != len(records):
            raise PlotError(f"{name}: line 1 counts {count} eigenvalues, "
                            f"the file holds {len(records)}")
        points = []
        for number, line in records:
            if len(line.rstrip()) < 5 + 2 * ZERO_FIELD:
                raise PlotError(f"{name}, line {number}: too short for an eigenvalue record")
            points.append(self._columns(name, line, number,
                                        [(5, 5 + ZERO_FIELD), (5 + ZERO_FIELD, 5 + 2 * ZERO_FIELD)]))
        return np.array(points, dtype=float).reshape(-1, 2)

    def frequency_form(self, count):
        """Main_Sp_Zeros_graf_four.dat as (−Re ζ/π, Im ζ/λ) rows.

        A run with no eigenvalue leaves the file as an earlier run wrote it, so
        its content is taken only when Main_Sp_Zeros.dat counts eigenvalues.
        """
        name = "Main_Sp_Zeros_graf_four.dat"
        lines = [line.rstrip("\r") for line in self.lines(name)]
        records = [(n + 1, line) for n, line in enumerate(lines) if line.strip()]
        if count == 0:
            if records:
                self.note(f"{name} is left from an earlier run (this run found no "
                          "eigenvalue); not drawn")
            return np.empty((0, 2))
        if len(records) != count:
            raise PlotError(f"{name}: {_records(len(records))}, but Main_Sp_Zeros.dat "
                            f"counts {count} eigenvalues")
        points = []
        for number, line in records:
            if len(line.rstrip()) < 2 * ZERO_FIELD:
                raise PlotError(f"{name}, line {number}: too short for a record of two values")
            points.append(self._columns(name, line, number,
                                        [(0, ZERO_FIELD), (ZERO_FIELD, 2 * ZERO_FIELD)]))
        return np.array(points, dtype=float)

    def _free_form(self, name, width):
        rows = []
        for number, line in enumerate(self.lines(name), start=1):
            tokens = line.split()
            if not tokens:
                continue
            if len(tokens) != width:
                raise PlotError(f"{name}, line {number}: {len(tokens)} values, a record has {width}")
            try:
                rows.append([parse_real(t) for t in tokens])
            except ValueError as e:
                raise PlotError(f"{name}, line {number}: {e}") from None
        return np.array(rows, dtype=float).reshape(-1, width)

    def spine_candidates(self):
        """The candidates of Spine_Coordinates.dat as (x, y/λ) rows.

        A run that finds no candidate does not write the file, and then rewrites
        Main_Sp_Zeros.dat: a Spine_Coordinates.dat older than that is left from
        an earlier run.
        """
        name = "Spine_Coordinates.dat"
        points = self._free_form(name, 2)
        if len(points) and self.exists("Main_Sp_Zeros.dat") and \
                self.mtime(name) < self.mtime("Main_Sp_Zeros.dat"):
            self.note(f"{name} is older than Main_Sp_Zeros.dat: this run found no spine "
                      "candidate and the file is left from an earlier run; not drawn")
            return np.empty((0, 2))
        return points

    def real_axis(self):
        """Floquet_Real_Wavenumber.dat as (Re ζ, compressed Re(Δ² − 1)) rows."""
        name = "Floquet_Real_Wavenumber.dat"
        rows = self._free_form(name, 3)
        nx = self.params.nx
        if len(rows) != max(nx, 0):
            raise PlotError(f"{name}: {_records(len(rows))}, but par_dst.dat asks for nx = {nx}")
        if len(rows) < 2:
            raise PlotError(f"{name}: {len(rows)} points on the real axis; at least 2 are needed")
        return rows[:, 1:]


# ---------------------------------------------------------------------------
# Figures


def _inches(pixels, dpi):
    # The canvas truncates size·dpi to whole pixels: nudge up to land exactly.
    x = pixels / dpi
    while int(x * dpi) < pixels:
        x = math.nextafter(x, math.inf)
    return x


def new_figure(size):
    """A figure of exactly size = (width, height) pixels.

    The resolution grows with the size, so text keeps its proportion to the
    picture from the smallest to the largest size.
    """
    width, height = size
    dpi = 120 * min(width / DEFAULT_SIZE[0], height / DEFAULT_SIZE[1])
    fig = Figure(figsize=(_inches(width, dpi), _inches(height, dpi)), dpi=dpi,
                 layout="constrained")
    FigureCanvasAgg(fig)
    return fig


def _value_label(y):
    """The value behind a compressed tick y, as text."""
    v = float(log_expand(y))
    if abs(y) <= 1:
        return f"{v:g}".replace("-", "\u2212")
    exponent = round(abs(y) - 1)
    if abs(abs(y) - 1 - exponent) < 1e-9:
        return f"${'-' if v < 0 else ''}10^{{{exponent}}}$"
    return f"{v:.3g}"


def _compressed_ticks(lo, hi):
    """Ticks on the compressed scale within [lo, hi]: 0, ±0.5, ±1 when the
    range is short, and then powers of ten at a regular step of decades."""
    reach = max(abs(lo), abs(hi))
    fine = (-1, -0.5, 0, 0.5, 1) if reach <= 6 else (-1, 0, 1)
    ticks = [t for t in fine if lo <= t <= hi]
    step = max(1, math.ceil((reach - 1) / 8))
    for k in range(1 + step, math.floor(reach) + 1, step):
        ticks += [t for t in (k, -k) if lo <= t <= hi]
    return sorted(ticks)


def _subtitle(p):
    kind = {-1.0: "focusing", 1.0: "defocusing"}.get(p.sign, "")
    text = f"λ = {p.lam:g}, S = {p.sign:g}{' (' + kind + ')' if kind else ''}, grid {p.nx} × {p.ny}"
    if p.lam != 1:
        text += f"; Im ζ as in par_dst.dat (computed at λ·Im ζ)"
    return text


def spectral_plane_figure(run, size=DEFAULT_SIZE):
    """|Δ² − 1| over the grid, the main spectrum and the spine candidates."""
    p = run.grid_params()
    values, source = run.modulus_grid()
    zeros = run.main_spectrum()
    spines = run.spine_candidates()

    shown = np.where(np.isnan(values), np.nan, values)
    finite = shown[np.isfinite(shown)]
    top = float(finite.max()) if finite.size else 1.0
    shown = np.where(np.isposinf(shown), top, shown)
    top = max(top, 1e-12)

    fig = new_figure(size)
    ax = fig.add_subplot()
    image = ax.imshow(np.ma.masked_invalid(shown.T), origin="lower", extent=p.extent(),
                      aspect="auto", interpolation="nearest", cmap="viridis",
                      vmin=0.0, vmax=top)
    image.set_gid("modulus")
    bar = fig.colorbar(image, ax=ax, pad=0.01)
    if top > 1:
        bar.set_ticks(_compressed_ticks(0, top))
        bar.ax.yaxis.set_major_formatter(FuncFormatter(lambda y, _: _value_label(y)))
    bar.set_label("|Δ² − 1|  (linear up to 1, logarithmic above)")
    if top > 1:
        # A line at every few decades shows the dips of a minimum even where
        # the colour changes little over a wide range of values.
        step = max(1, math.ceil(top / 20))
        levels = np.arange(1, top, step)
        xs = p.xmin + p.dx * np.arange(p.nx)
        ys = p.ymin + p.dy * np.arange(p.ny)
        ax.contour(xs, ys, np.ma.masked_invalid(shown.T), levels=levels,
                   colors="white", linewidths=0.5, alpha=0.45)

    x0, x1, y0, y1 = p.extent()
    n_out = int(np.count_nonzero(~p.inside(zeros[:, 0], zeros[:, 1]))) if len(zeros) else 0
    ax.scatter(spines[:, 0], spines[:, 1], s=14, marker="o", c=SPINE_COLOUR,
               edgecolors="black", linewidths=0.5, zorder=3, gid="spine-candidates",
               label=f"spine candidates, Spine_Coordinates.dat ({len(spines)})")
    label = f"main spectrum, Main_Sp_Zeros.dat ({len(zeros)}"
    label += f", {n_out} outside the grid)" if n_out else ")"
    ax.scatter(zeros[:, 0], zeros[:, 1], s=70, marker="o", c=EIGENVALUE_COLOUR,
               edgecolors="white", linewidths=1.2, zorder=4, gid="main-spectrum", label=label)
    ax.set_xlim(x0, x1)
    ax.set_ylim(y0, y1)
    ax.set_xlabel("Re ζ")
    ax.set_ylabel("Im ζ")
    ax.legend(loc="lower left", bbox_to_anchor=(0, 1.0), ncol=2, frameon=False,
              fontsize="small", borderaxespad=0.3)
    fig.suptitle(f"Spectral plane: |Δ² − 1| from {source}\n{_subtitle(p)}", fontsize="medium")
    if n_out:
        run.note(f"{n_out} eigenvalue(s) of Main_Sp_Zeros.dat lie outside the grid and "
                 "are not in the spectral plane")
    return fig


def floquet_figure(run, size=DEFAULT_SIZE):
    """Re(Δ² − 1) along the real axis with the lines that bound a band."""
    p = run.params
    line = run.real_axis()
    x, v = line[:, 0], line[:, 1]

    fig = new_figure(size)
    ax = fig.add_subplot()
    band = (v >= -1) & (v <= 0)
    ax.fill_between(x, -1, 0, where=band, color="tab:green", alpha=0.15, linewidth=0,
                    label="−1 ≤ Re(Δ² − 1) ≤ 0: a band where Δ is real (|Δ| ≤ 1)")
    ax.axhline(0, color="tab:red", linestyle="--", linewidth=1.2,
               label="Δ² = 1: band edges, Δ = ±1")
    ax.axhline(-1, color="tab:green", linestyle=":", linewidth=1.2, label="Δ = 0: band centre")
    ax.plot(x, v, color="tab:blue", linewidth=1.6, label="Re(Δ² − 1) on the real axis",
            gid="floquet")
    finite = v[np.isfinite(v)]
    lo = min(-1.1, float(finite.min()) - 0.1) if finite.size else -1.1
    hi = max(0.3, float(finite.max()) + 0.1) if finite.size else 0.3
    ax.set_ylim(lo, hi)
    ax.set_xlim(float(x.min()), float(x.max()))
    if hi > 1 or lo < -1:
        ax.yaxis.set_major_locator(FixedLocator(_compressed_ticks(lo, hi)))
        ax.yaxis.set_major_formatter(FuncFormatter(lambda y, _: _value_label(y)))
    ax.set_xlabel("Re ζ  (Im ζ = 0)")
    ax.set_ylabel("Re(Δ² − 1)  (linear in [−1, 1], logarithmic beyond)")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="lower left", bbox_to_anchor=(0, 1.0), ncol=2, frameon=False,
              fontsize="small", borderaxespad=0.3)
    fig.suptitle("Floquet discriminant along the real axis, from Floquet_Real_Wavenumber.dat\n"
                 f"λ = {p.lam:g}, S = {p.sign:g}, {len(x)} points", fontsize="medium")
    return fig


def frequency_figure(run, size=DEFAULT_SIZE):
    """The main spectrum in frequency form, one stem per eigenvalue.

    The horizontal range is the grid's real-axis window in the same form,
    −xmax/π to −xmin/π, widened to take in any eigenvalue outside it.
    """
    p = run.params
    zeros = run.main_spectrum()
    points = run.frequency_form(len(zeros))
    fig = new_figure(size)
    ax = fig.add_subplot()
    ax.axhline(0, color="black", linewidth=0.8)
    ax.axvline(0, color="grey", linewidth=0.6)
    f_lo, f_hi = sorted((-p.xmax / math.pi, -p.xmin / math.pi))
    i_lo, i_hi = 0.0, 1.0
    if len(points):
        f, im = points[:, 0], points[:, 1]
        ax.vlines(f, 0, im, color="tab:blue", linewidth=1.5)
        ax.plot(f, im, "o", color=EIGENVALUE_COLOUR, markeredgecolor="black",
                markersize=8, gid="eigenvalues", label=f"{len(points)} eigenvalues")
        good = np.isfinite(f) & np.isfinite(im)
        if good.any():
            f_lo, f_hi = min(f_lo, float(f[good].min())), max(f_hi, float(f[good].max()))
            i_lo, i_hi = float(min(0, im[good].min())), float(max(0, im[good].max()))
        if len(points) <= 12:
            for a, b in points[good]:
                ax.annotate(f"{a:.4f}, {b:.4f}", (a, b), textcoords="offset points",
                            xytext=(6, 6), fontsize="small")
        ax.legend(loc="upper right", fontsize="small")
    else:
        ax.text(0.5, 0.5, "No eigenvalue was accepted in this run\n"
                          "(Main_Sp_Zeros.dat counts 0)",
                ha="center", va="center", transform=ax.transAxes, fontsize="large")
    pad = 0.03 * ((f_hi - f_lo) or 1.0)
    ax.set_xlim(f_lo - pad, f_hi + pad)
    span = (i_hi - i_lo) or 1.0
    ax.set_ylim(i_lo - 0.05 * span, i_hi + 0.12 * span)
    ax.set_xlabel("−Re ζ / π  (cycles per unit of x; Hz when x is time in s)")
    ax.set_ylabel("Im ζ")
    ax.grid(True, alpha=0.3)
    fig.suptitle("Main spectrum in frequency form, from Main_Sp_Zeros_graf_four.dat\n"
                 f"λ = {p.lam:g}; the range is the grid's, −xmax/π to −xmin/π",
                 fontsize="medium")
    return fig


FIGURES = [
    (SPECTRAL_PLANE, spectral_plane_figure, "|Δ² − 1| over the grid, eigenvalues, spine candidates"),
    (FLOQUET_REAL_AXIS, floquet_figure, "Re(Δ² − 1) along the real axis with the band lines"),
    (EIGENVALUES_FREQUENCY, frequency_figure, "eigenvalues as −Re ζ/π against Im ζ"),
]


# ---------------------------------------------------------------------------
# Command line


def parse_size(text):
    m = re.fullmatch(r"\s*(\d+)\s*[xX×]\s*(\d+)\s*", text)
    if not m:
        raise argparse.ArgumentTypeError(f"{text!r} is not WIDTHxHEIGHT in pixels, e.g. 1200x900")
    size = (int(m.group(1)), int(m.group(2)))
    if not (MIN_SIZE[0] <= size[0] <= MAX_SIZE[0] and MIN_SIZE[1] <= size[1] <= MAX_SIZE[1]):
        raise argparse.ArgumentTypeError(
            f"{text!r}: width {MIN_SIZE[0]}-{MAX_SIZE[0]} and height {MIN_SIZE[1]}-{MAX_SIZE[1]} pixels")
    return size


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog=PROG,
        description="Draws PNG figures from the output files of a quornavel run: "
                    + "; ".join(f"{name}: {what}" for name, _, what in FIGURES) + ".")
    parser.add_argument("run_dir", nargs="?", default=".",
                        help="directory where quornavel ran (default: the current one)")
    parser.add_argument("-o", "--output-dir", metavar="DIR",
                        help="where to write the figures (default: the run directory); "
                             "created when missing")
    parser.add_argument("-s", "--size", type=parse_size, default=DEFAULT_SIZE, metavar="WxH",
                        help="image size in pixels (default: %dx%d)" % DEFAULT_SIZE)
    args = parser.parse_args(argv)

    def error(text):
        print(f"{PROG}: error: {text}", file=sys.stderr)

    try:
        run = RunDir(args.run_dir)
        run.params
    except PlotError as e:
        error(e)
        return 1
    out = Path(args.output_dir) if args.output_dir else run.path
    try:
        out.mkdir(parents=True, exist_ok=True)
    except OSError as e:
        error(f"{out}: cannot create the output directory: {e.strerror}")
        return 1

    failed = 0
    for name, build, what in FIGURES:
        try:
            fig = build(run, args.size)
            fig.savefig(out / name, format="png")
        except PlotError as e:
            error(f"{name} not written: {e}")
            failed += 1
            continue
        except OSError as e:
            error(f"{out / name}: cannot be written: {e.strerror}")
            failed += 1
            continue
        print(f"wrote {out / name}  ({args.size[0]}x{args.size[1]}): {what}")
    for text in dict.fromkeys(run.notes):
        print(f"note: {text}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
