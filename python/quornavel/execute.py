"""run: quornavel (and its census companion) in a run directory."""

import os
import shutil
import pty
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

from .errors import CensusError, ProgramNotFound, RunError
from .inputs import BOM, INPUT_FILES, file_mode
from .outputs import CONSOLE
from .result import read_run

PROGRAM = "quornavel"
CENSUS_PROGRAM = "quornavel-census"


def _checkout():
    """The source checkout this package belongs to, if any: the package's own
    place in it (python/quornavel), or the one recorded when pip built it."""
    here = Path(__file__).resolve().parent.parent.parent
    if (here / "python" / "quornavel").is_dir() and (here / "CMakeLists.txt").is_file():
        return here
    try:
        from ._checkout import CHECKOUT
    except ImportError:
        return None
    return Path(CHECKOUT) if CHECKOUT else None


def find_program(executable=None):
    """The quornavel executable: `executable` when given, else the
    environment's QUORNAVEL_EXE, else build/quornavel of the source checkout,
    else quornavel on PATH."""
    tried = []
    for source, candidate in (("the argument", executable),
                              ("QUORNAVEL_EXE", os.environ.get("QUORNAVEL_EXE") or None)):
        if candidate is None:
            continue
        path = Path(candidate).expanduser()
        if path.is_file() and os.access(path, os.X_OK):
            return path.resolve()
        if os.sep not in str(candidate):
            found = shutil.which(str(candidate))
            if found:
                return Path(found).resolve()
        raise ProgramNotFound(f"{candidate}: no executable program (from {source})")
    checkout = _checkout()
    if checkout is not None:
        built = checkout / "build" / PROGRAM
        if built.is_file() and os.access(built, os.X_OK):
            return built
        tried.append(str(built))
    found = shutil.which(PROGRAM)
    if found:
        return Path(found).resolve()
    tried.append(f"{PROGRAM} on PATH")
    raise ProgramNotFound("quornavel not found (tried " + ", ".join(tried) + "); build it with "
                          "`make build` in the checkout, or name it with QUORNAVEL_EXE or "
                          "run(..., executable=...)")


def _census_beside(program):
    census = program.parent / CENSUS_PROGRAM
    return census if census.is_file() and os.access(census, os.X_OK) else None


def _processors(workers):
    """The first `workers` processors of this process's affinity mask."""
    if workers is None:
        return None
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers = {workers!r}: a positive number of processors is needed")
    available = sorted(os.sched_getaffinity(0))
    return available[:workers]


def _bom_note(directory, message):
    """Names a byte-order mark at the start of an input file whose first line
    the program could not read."""
    if "byte-order mark" in message:  # the program names it itself
        return message
    for name in INPUT_FILES:
        if f"{name}: line 1:" in message:
            try:
                with open(Path(directory) / name, "rb") as f:
                    start = f.read(3)
            except OSError:
                return message
            if start == BOM.encode("latin-1"):
                return (message + f" ({name} starts with a UTF-8 byte-order mark, bytes EF BB BF, "
                        "which quornavel reads as part of the first line: save the file without it)")
    return message


def _terminal():
    """Whether this process's standard error is a terminal."""
    try:
        return sys.stderr is not None and sys.stderr.isatty()
    except (AttributeError, ValueError):
        return False


def _wait_after(process, interrupt):
    """After an interrupt here: a Ctrl-C on a terminal reaches the program
    too; otherwise it is sent on, and the program gets time to remove its
    temporaries before it is killed."""
    try:
        process.wait(timeout=2)
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    raise interrupt


def _execute(argv, directory, cpus, console_path):
    """Runs argv in directory on the processors `cpus`, standard output to
    console_path: (status, stderr).

    When this process's standard error is a terminal, the program's is a
    pseudo-terminal whose output is passed on here: the program then draws
    its progress line as it does on a terminal, and its message is still
    caught for the exception.
    """
    preexec = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
    master = slave = None
    if _terminal():
        try:
            master, slave = pty.openpty()
        except OSError:
            master = slave = None
    with open(console_path, "wb") as out:
        process = subprocess.Popen(argv, cwd=directory, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=slave if slave is not None else subprocess.PIPE,
                                   preexec_fn=preexec)
        try:
            if master is None:
                _, err = process.communicate()
            else:
                os.close(slave)
                chunks = []
                while True:
                    try:
                        chunk = os.read(master, 4096)
                    except OSError:  # EIO: the program has closed its side
                        break
                    if not chunk:
                        break
                    chunks.append(chunk)
                    sys.stderr.write(chunk.decode("utf-8", errors="replace"))
                    sys.stderr.flush()
                process.wait()
                err = b"".join(chunks)
        except BaseException as interrupt:
            _wait_after(process, interrupt)
        finally:
            if master is not None:
                os.close(master)
    return process.returncode, err.decode("utf-8", errors="replace")


def _one_line(stderr, program, status):
    """The program's message: its own line (under mpirun each rank writes
    it and mpirun adds notes of its own), else the last line there is."""
    # A progress line drawn on a terminal ends in a carriage return or an
    # erase-line code; the message is a line of its own.
    lines = [line.strip() for line in stderr.replace("\r", "\n").splitlines()
             if line.strip() and "\x1b[" not in line]
    own = [line for line in lines if line.startswith(f"{program}:")]
    if own or lines:
        return (own or lines)[0 if own else -1]
    if status < 0:
        return f"{program}: killed by signal {-status}"
    return f"{program}: exit status {status}, and no message"


def run(directory, executable=None, workers=None):
    """Runs quornavel in `directory` on its two input files and returns
    read_run(directory).

    executable: the program; by default QUORNAVEL_EXE, else the checkout's
    build/quornavel, else quornavel on PATH.  workers: how many processors it
    may use (the first ones this process may run on); by default all.

    The console (standard output) is saved as console.txt in the directory.
    When quornavel-census stands beside the program it runs next and writes
    census.dat.  A failure raises RunError (CensusError for the census)
    carrying the program's one-line message.
    """
    directory = Path(directory)
    if not directory.is_dir():
        raise FileNotFoundError(f"{directory}: no such directory")
    program = find_program(executable)
    cpus = _processors(workers)

    fd, temporary = tempfile.mkstemp(prefix=f".{CONSOLE}.", dir=directory)
    os.fchmod(fd, file_mode())
    os.close(fd)
    try:
        status, stderr = _execute([str(program)], directory, cpus, temporary)
        if status != 0:
            console = Path(temporary).read_text(errors="replace")
            message = _bom_note(directory, _one_line(stderr, program.name, status))
            raise RunError(message, status, stderr, console)
        os.replace(temporary, directory / CONSOLE)
    finally:
        if os.path.exists(temporary):
            os.unlink(temporary)

    census = _census_beside(program)
    if census is not None:
        fd, temporary = tempfile.mkstemp(prefix=".census-summary.", dir=directory)
        os.close(fd)
        try:
            status, stderr = _execute([str(census)], directory, cpus, temporary)
            summary = Path(temporary).read_text(errors="replace")
        finally:
            os.unlink(temporary)
        if status != 0:
            message = _bom_note(directory, _one_line(stderr, census.name, status))
            raise CensusError(message, status, stderr, summary, result=read_run(directory))
    return read_run(directory)
