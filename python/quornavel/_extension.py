"""The extension module quornavel._core, which runs the grid and the census
in memory: the package's own (pip builds it into the package), else the one
`make build` leaves in build/python/quornavel of the checkout the package is
in or was installed from.  QUORNAVEL_EXTENSION names another."""

from __future__ import annotations

import importlib
import importlib.machinery
import importlib.util
import os
import sys
from pathlib import Path
from types import ModuleType

from .errors import ExtensionNotFound

NAME = "quornavel._core"


def _load_file(path: Path) -> ModuleType:
    found = importlib.util.spec_from_file_location(NAME, path)
    if found is None or found.loader is None:
        raise ExtensionNotFound(f"{path}: not an extension module")
    module = importlib.util.module_from_spec(found)
    try:
        found.loader.exec_module(module)
    except ImportError as e:
        raise ExtensionNotFound(f"{path}: cannot be loaded: {e}") from None
    sys.modules[NAME] = module
    return module


def _in_build(checkout: Path) -> Path | None:
    """build/python/quornavel/_core of the checkout, built for this Python."""
    place = checkout / "build" / "python" / "quornavel"
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        candidate = place / f"_core{suffix}"
        if candidate.is_file():
            return candidate
    return None


def load() -> ModuleType:
    """The extension module, loaded once."""
    if NAME in sys.modules:
        return sys.modules[NAME]
    named = os.environ.get("QUORNAVEL_EXTENSION")
    if named:
        path = Path(named).expanduser()
        if not path.is_file():
            raise ExtensionNotFound(f"{named}: no such file (from QUORNAVEL_EXTENSION)")
        return _load_file(path)
    try:
        return importlib.import_module(NAME)
    except ImportError:
        pass
    from .execute import _checkout
    checkout = _checkout()
    built = _in_build(checkout) if checkout is not None else None
    if built is not None:
        return _load_file(built)
    tried = [str(checkout / "build" / "python" / "quornavel")] if checkout else []
    raise ExtensionNotFound(
        "the extension module quornavel._core of the in-memory calls is not built"
        + (f" (looked in the package and in {tried[0]})" if tried else "")
        + ": `make build` in the checkout builds it, `pip install --no-build-isolation ./python` "
        "builds it into the package (both need Debian's python3-dev and python3-pybind11); "
        "run() and read_run() need only the program")
