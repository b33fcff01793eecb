"""Records the source checkout in the built package, so that run() finds
the checkout's build/quornavel also when the package is installed."""

from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py


class BuildWithCheckout(build_py):
    def run(self):
        super().run()
        checkout = Path(__file__).resolve().parent.parent
        known = str(checkout) if (checkout / "CMakeLists.txt").is_file() else None
        target = Path(self.build_lib) / "quornavel" / "_checkout.py"
        target.write_text("# Written when the package was built: the checkout it came from.\n"
                          f"CHECKOUT = {known!r}\n")


setup(cmdclass={"build_py": BuildWithCheckout})
