// The two input files of a run, written the way a user writes them: values
// in the leading columns of the parameter file with a comment after them,
// one sample per line in the signal file.
#ifndef QUORNAVEL_TESTS_SUPPORT_INPUT_FILES_H_
#define QUORNAVEL_TESTS_SUPPORT_INPUT_FILES_H_

#include <string>
#include <utility>
#include <vector>

namespace quornavel::test {

// par_dst.dat.  Each field holds the text of columns 1 to 15 (reals) or 1 to
// 5 (integers) as it stands in the file; reals carry a point, since without
// one the last ten digits are the fraction.
struct ParameterFile {
  std::string lambda = "1.";
  std::string s = "-1.";
  std::string xmin = "-2.";
  std::string ymin = "0.25";
  std::string xmax = "2.";
  std::string ymax = "1.";
  std::string nx = "5";
  std::string ny = "3";
  std::string maxloops = "10";
  std::string tol = "1.0E-10";
  std::string ma_flag = "1";
  std::string option = "0";
  std::string grid_out = "0";
  std::string carrier = "1.5e3";

  std::string text() const;
};

// inp_series_dst.dat with the header line `header`, the count `npts` (as
// written), the length and one line "re im" per sample.
std::string signal_file(const std::string& npts, const std::string& length,
                        const std::vector<std::pair<double, double>>& samples,
                        const std::string& header = "test signal");

// A plane wave with a little structure, q(x) = cos x + 0.3·cos 3x + i·sin x
// sampled at npts points over one period L = 2π, and the parameters of a
// grid over it: nx × ny nodes over Re ζ in [−1.7, 1.3] and Im ζ in
// [0.05, 1.6], tol 1e-9, grid files on.  On grids of some tens of nodes a
// run finds minima that converge, minima that do not, and spine candidates,
// so that every output file receives records: the case of the whole-run
// tests.
std::string plane_wave_signal(int npts);
ParameterFile plane_wave_parameters(int nx, int ny, int maxloops);

}  // namespace quornavel::test

#endif  // QUORNAVEL_TESTS_SUPPORT_INPUT_FILES_H_
