"""The exceptions and warnings of the package."""


class QuornavelError(Exception):
    """Base of the package's errors."""


class InputError(QuornavelError, ValueError):
    """A value that write_inputs cannot write so that quornavel reads it back
    exactly, or that quornavel would reject."""


class ReadError(QuornavelError):
    """A file of a run that is missing, unreadable or not what a run writes.
    The message names the file and, where it helps, the line."""


class ProgramNotFound(QuornavelError, FileNotFoundError):
    """No quornavel executable where run() looks for one."""


class RunError(QuornavelError):
    """quornavel (or its census companion) ended with a non-zero status.

    `message` is the program's one-line message on standard error,
    `returncode` its exit status, `stderr` all it wrote there and `console`
    what it wrote on standard output before it stopped.
    """

    def __init__(self, message, returncode, stderr="", console=""):
        super().__init__(message)
        self.message = message
        self.returncode = returncode
        self.stderr = stderr
        self.console = console


class CensusError(RunError):
    """The census companion failed after a successful run of quornavel; the
    run's results are in `result` (what read_run returns)."""

    def __init__(self, message, returncode, stderr="", console="", result=None):
        super().__init__(message, returncode, stderr, console)
        self.result = result


class QuornavelWarning(UserWarning):
    """Something in a run directory that the reader works around: files that
    disagree with each other or with the inputs."""


class StaleFileWarning(QuornavelWarning):
    """An output file written before the inputs last changed: it is from an
    earlier run, not from the run of the present inputs."""
