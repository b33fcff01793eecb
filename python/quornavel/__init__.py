"""quornavel from Python: write the inputs of a run, run it, read its results.

    import numpy as np, quornavel
    x = np.linspace(0, 20, 256, endpoint=False)
    quornavel.write_inputs("my_run", 0.3 + 1 / np.cosh(x - 10), 20.0,
                           xmin=-1.0, xmax=1.0, ymin=0.02, ymax=1.1, nx=101, ny=56)
    r = quornavel.run("my_run")        # or quornavel.read_run("my_run")
    r.eigenvalues, r.grid.modulus, r.spines, r.floquet.re ...

The core needs only numpy (Debian's python3-numpy).
"""

from ._numbers import NumberError, log_compress, log_expand, parse_real
from .errors import (BoxWarning, CensusError, CensusWarning, InputError, ProgramNotFound,
                     QuornavelError, QuornavelWarning, ReadError, RoundedInputWarning,
                     RunError, RunInProgress, StaleFileWarning)
from .execute import find_program, run
from .inputs import Parameters, Signal, read_parameters, read_signal, write_inputs
from .outputs import Auxiliary, Census, ConsoleResults, DeltaGrid, Floquet, Grid, RunDirectory
from .result import Run, read_run

__version__ = "1.0.0"

__all__ = [
    "write_inputs", "run", "read_run", "find_program",
    "read_parameters", "read_signal", "Parameters", "Signal",
    "Run", "RunDirectory", "Grid", "DeltaGrid", "Floquet", "Census", "Auxiliary",
    "ConsoleResults",
    "log_compress", "log_expand", "parse_real",
    "QuornavelError", "InputError", "ReadError", "RunError", "CensusError", "RunInProgress",
    "ProgramNotFound", "NumberError", "QuornavelWarning", "StaleFileWarning", "BoxWarning",
    "RoundedInputWarning", "CensusWarning",
]
