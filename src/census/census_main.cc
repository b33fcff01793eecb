// quornavel-census: counts and locates every main-spectrum point in the box of
// a quornavel run, by the argument principle, and tells which of them the grid
// run found.  It works in a run directory: the working directory, or the one
// directory given.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "census/program.h"

namespace {

constexpr const char* kUsage =
    "usage: quornavel-census [DIRECTORY]\n"
    "Counts the zeros of Delta - 1 and Delta + 1 (the main spectrum) in the box of a\n"
    "quornavel run, by the argument principle along the box's boundary, locates\n"
    "each one with its multiplicity and writes them to census.dat, marking which\n"
    "the grid run found (Main_Sp_Zeros.dat). DIRECTORY holds par_dst.dat and\n"
    "inp_series_dst.dat; it is the working directory when none is given.\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "Exit status: 0 when the count is certified, 1 when it is not or an input\n"
    "cannot be read, 2 for a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = ".";
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc == 2) {
    const std::string arg = argv[1];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("quornavel-census 1.0");
      return 0;
    }
    if (arg.empty() || arg[0] == '-') {
      std::fputs(kUsage, stderr);
      return 2;
    }
    dir = arg;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
      std::fprintf(stderr, "quornavel-census: %s: not a directory\n", arg.c_str());
      return 1;
    }
  }
  return quornavel::census::run_census(dir, stdout, stderr);
}
