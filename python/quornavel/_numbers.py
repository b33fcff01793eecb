"""Numbers as quornavel writes and reads them.

The program reads its two input files with Fortran-style rules: a real in the
fixed columns 1-15 of a parameter line ("(E15.10)", where a number without a
decimal point has an implied point before its last ten digits), an integer in
columns 1-5 ("(I5)"), and free-form values separated by blanks or commas.  It
writes its outputs in fixed-width fields (E18.10, D16.8, G13.6 ...) and in
free-form records of 17 significant digits.  This module reads all of these
forms and writes input values that read back as exactly the binary64 given.
"""

from __future__ import annotations

import math
import re
from collections.abc import Iterator
from decimal import ROUND_DOWN, ROUND_HALF_EVEN, Decimal

import numpy as np
from numpy.typing import ArrayLike

REAL_COLUMNS = 15    # "(E15.10)"
INTEGER_COLUMNS = 5  # "(I5)"
IMPLIED_FRACTION = 10

_BLANKS = " \t"


class NumberError(ValueError):
    """Text that is not a number of the kind a field needs."""


# ---------------------------------------------------------------------------
# Output fields: what the program writes

_OUTPUT_REAL = re.compile(r"([+-]?(?:\d+\.?\d*|\.\d+))(?:[EeDd]([+-]?\d+)|([+-]\d+))?")
_NON_FINITE = re.compile(r"([+-]?)(Infinity|Inf|NaN)")


def parse_real(text: str) -> float:
    """A real in any form the program writes: free-form, E, D or non-finite.

    Exponents of three digits drop their letter (0.1000000000-119).  A field
    of asterisks is a value that did not fit its field and reads as NaN.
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
    raise NumberError(f"not a number: {t!r}")


def parse_output_int(text: str) -> int | None:
    """An integer of an "(In)" output field; asterisks (too wide) give None."""
    t = text.strip()
    if t and t.strip("*") == "":
        return None
    if not re.fullmatch(r"[+-]?\d+", t):
        raise NumberError(f"not an integer: {t!r}")
    return int(t)


# ---------------------------------------------------------------------------
# Input fields: what the program reads

_INPUT_REAL = re.compile(r"([+-]?)(\d*)(?:\.(\d*))?(?:[EeDd]([+-]?\d+)|([+-]\d+))?")
_FREE_REAL = re.compile(r"([+-]?)(\d*)(?:\.(\d*))?(?:[EeDd]([+-]?\d+))?")


def _decimal_real(match: re.Match[str], implied: int) -> float | None:
    """sign · digits · 10^exponent of a matched input real, correctly rounded
    as the program converts it."""
    sign, whole, fraction = match.group(1), match.group(2) or "", match.group(3)
    if not whole + (fraction or ""):
        return None
    exponent_text = match.group(4) or (match.group(5) if match.re.groups > 4 else None) or "0"
    exponent = int(exponent_text)
    if fraction is None:
        exponent -= implied
        fraction = ""
    # The program saturates absurd exponents; Python's float does the same
    # with overflow to infinity and underflow to zero.
    exponent = max(min(exponent, 10**9), -10**9)
    value = float(f"{sign}{whole or '0'}.{fraction or '0'}e{exponent}")
    if math.isinf(value):
        raise NumberError("out of the range of double precision")
    return value


def _strip_blanks(text: str) -> str:
    return "".join(c for c in text if c not in _BLANKS)


def _quoted(text: str) -> str:
    shown = "".join(c if " " <= c < "\x7f" else f"\\x{ord(c) & 0xff:02x}" for c in text[:40])
    return f"'{shown}{'...' if len(text) > 40 else ''}'"


def _check_field_end(line: str, width: int) -> None:
    """The characters of a number may not run on past the last column of its
    field without a blank between: that is a number cut by its columns."""
    if len(line) > width and line[width - 1] not in _BLANKS and line[width] not in _BLANKS:
        end = width
        while end < len(line) and line[end] not in _BLANKS:
            end += 1
        raise NumberError(f"the number {_quoted(line[:end].strip())} runs on past column "
                          f"{width}; columns 1-{width} hold the value and a blank must follow")


def fixed_real(line: str, width: int = REAL_COLUMNS) -> float:
    """The real in columns 1-15 of a parameter line, as "(E15.10)" reads it.

    Blanks and tabs in the field are ignored and an empty field is 0; without
    a decimal point the last ten digits are the fraction (25 reads as 25e-10).
    """
    _check_field_end(line, width)
    field = _strip_blanks(line[:width])
    if not field:
        return 0.0
    m = _INPUT_REAL.fullmatch(field)
    value = _decimal_real(m, IMPLIED_FRACTION) if m else None
    if value is None:
        raise NumberError(f"columns 1-{width} hold {_quoted(line[:width].strip())}, not a real")
    return value


def fixed_int(line: str, width: int = INTEGER_COLUMNS) -> int:
    """The integer in columns 1-5 of a line, as "(I5)" reads it."""
    _check_field_end(line, width)
    field = _strip_blanks(line[:width])
    if not field:
        return 0
    if not re.fullmatch(r"[+-]?\d+", field) or not -2**31 <= int(field) < 2**31:
        raise NumberError(f"columns 1-{width} hold {_quoted(line[:width].strip())}, not an integer")
    return int(field)


def free_real(token: str) -> float:
    """A real of free-form input: no implied point, the exponent needs its letter."""
    m = _FREE_REAL.fullmatch(token)
    value = _decimal_real(m, 0) if m else None
    if value is None:
        raise NumberError(f"{_quoted(token)} is not a real number")
    return value


def free_int(token: str) -> int:
    if not re.fullmatch(r"[+-]?\d+", token) or not -2**31 <= int(token) < 2**31:
        raise NumberError(f"{_quoted(token)} is not an integer")
    return int(token)


# ---------------------------------------------------------------------------
# Writing input values that read back exactly


def _same(a: float, b: float) -> bool:
    return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)


def _digits(value: float) -> tuple[str, int]:
    """Shortest decimal digits D and exponent e with |value| = D·10^e exactly
    as far as binary64 goes (Python's repr is the shortest round trip)."""
    sign, digits, exponent = Decimal(repr(abs(value))).as_tuple()
    text = "".join(map(str, digits)).lstrip("0") or "0"
    stripped = text.rstrip("0") or "0"
    assert isinstance(exponent, int)  # a finite value
    return stripped, exponent + len(text) - len(stripped)


def _exponent_forms(e: int) -> list[tuple[str, int]]:
    if e == 0:
        return [("", 0)]
    # "E-5" reads best; a sign alone ("-5") is the form of the columns too.
    return [(f"E{e}", 0), (f"{e:+d}", 2)]


def _candidates(value: float) -> Iterator[tuple[str, int]]:
    """Texts for value, each with a rank: lower reads more naturally."""
    if value == 0:
        yield ("-0.0" if math.copysign(1.0, value) < 0 else "0.0"), 0
        return
    sign = "-" if value < 0 else ""
    d, e = _digits(value)
    n = len(d)
    # Plain fixed notation: 12.5, 0.001, 2500.0
    if e >= 0:
        whole, fraction = d + "0" * e, ""
    elif -e < n:
        whole, fraction = d[:n + e], d[n + e:]
    else:
        whole, fraction = "", "0" * (-e - n) + d
    # Fixed or scientific first as Python's repr chooses (1e-05, 0.0001).
    scientific = "e" in repr(abs(value))
    yield f"{sign}{whole or '0'}.{fraction or '0'}", int(scientific)
    yield f"{sign}{whole}.{fraction}", 2
    # Scientific: 1.5E-300, then the point elsewhere (15.E-301, .15E-299)
    for exponent, penalty in _exponent_forms(e + n - 1):
        yield f"{sign}{d[0]}.{d[1:] or '0'}{exponent}", (1 - int(scientific)) + 2 * penalty
    for p in range(n + 1):
        for exponent, penalty in _exponent_forms(e + n - p):
            yield f"{sign}{d[:p]}.{d[p:]}{exponent}", 3 + penalty
    # No point: the last ten digits are the fraction (25E-10 is 25·10⁻²⁰).
    for z in range(REAL_COLUMNS):
        for exponent, penalty in _exponent_forms(e - z + IMPLIED_FRACTION):
            yield f"{sign}{d}{'0' * z}{exponent}", 6 + penalty


def format_fixed_real(value: float, width: int = REAL_COLUMNS) -> str | None:
    """The most natural text of at most `width` characters that the
    "(E15.10)" read turns back into exactly `value`, or None."""
    value = float(value)
    if not math.isfinite(value):
        return None
    best = None
    for text, rank in _candidates(value):
        if len(text) > width:
            continue
        key = (rank, len(text))
        if best is not None and key >= best[0]:
            continue
        try:
            if _same(fixed_real(text, width), value):
                best = (key, text)
        except NumberError:
            pass
    return best[1] if best else None


def nearest_fitting(value: float, width: int = REAL_COLUMNS) -> float | None:
    """The value nearest to `value` among those of fewer significant digits
    that fit `width` columns: `value` rounded to as many digits as fit, or
    cut to them where rounding would leave the range of binary64."""
    exact = Decimal(value)
    if not exact.is_finite() or not exact:
        return None
    best: tuple[Decimal, float] | None = None
    for digits in range(16, 0, -1):
        quantum = Decimal(1).scaleb(exact.adjusted() - digits + 1)
        for rounding in (ROUND_HALF_EVEN, ROUND_DOWN):
            near = float(exact.quantize(quantum, rounding=rounding))
            if not math.isfinite(near) or format_fixed_real(near, width) is None:
                continue
            distance = abs(Decimal(near) - exact)
            if best is None or distance < best[0]:
                best = (distance, near)
    return best[1] if best else None


def format_free_real(value: float) -> str:
    """A real for free-form input: repr, the shortest text that reads back
    exactly (the program converts with correct rounding)."""
    return repr(float(value))


# ---------------------------------------------------------------------------
# The program's log compression of grid and line values


def log_compress(x: ArrayLike) -> np.ndarray:
    """sign(x)·(log10|x| + 1) where |x| > 1; x itself elsewhere."""
    x = np.asarray(x, dtype=float)
    with np.errstate(divide="ignore", invalid="ignore"):
        big = np.abs(x) > 1
        return np.where(big, np.copysign(np.log10(np.abs(x)) + 1, x), x)


def log_expand(y: ArrayLike) -> np.ndarray:
    """The inverse of log_compress."""
    y = np.asarray(y, dtype=float)
    with np.errstate(over="ignore", invalid="ignore"):
        big = np.abs(y) > 1
        return np.where(big, np.copysign(10.0 ** (np.abs(y) - 1), y), y)
