#include "spectrum/zeros_files.h"

#include "textio/layout.h"
#include "textio/output_file.h"

namespace quornavel {
namespace {

using textio::Layout;

const Layout& count_layout() {
  static const Layout layout("(I5)");
  return layout;
}
const Layout& zero_layout() {
  static const Layout layout("(i5,4e18.10)");
  return layout;
}
const Layout& graf_layout() {
  static const Layout layout("(i5,2e18.10)");
  return layout;
}
const Layout& pair_layout() {
  static const Layout layout("(2e18.10)");
  return layout;
}

void put_zero(textio::RecordSink& file, std::int32_t k, Cplx zero, Cplx ratio) {
  file.layout(zero_layout(), {k, zero.re, zero.im, ratio.re, ratio.im});
}

}  // namespace

void write_zeros_files(Run& run, std::int32_t nzeros, std::vector<Cplx>& zeri,
                       const std::vector<Cplx>& ro) {
  const double lambda = run.shared.costanti.lambda;
  const double pi = run.shared.pi;
  const double carrier = run.shared.costanti.carrier;

  textio::OutputFile zeros(run.dir, kZerosFile);
  textio::OutputFile& graf = run.open_until_end("Main_Sp_Zeros_graf.dat");
  textio::OutputFile& four = run.open_until_end("Main_Sp_Zeros_graf_four.dat");
  textio::OutputFile& four2 = run.open_until_end("Main_Sp_Zeros_graf_four2.dat");

  zeros.layout(count_layout(), {nzeros});
  // Frequency and imaginary coordinates, kept for the reverse-order file.
  std::vector<double> frequency;
  std::vector<double> imaginary;
  for (std::int32_t k = 1; k <= nzeros; ++k) {
    Cplx& zero = zeri[static_cast<std::size_t>(k - 1)];
    zero = file_units(zero, lambda);
    const double a = zero.re;
    const double b = zero.im;
    frequency.push_back(-(a / pi));
    imaginary.push_back(b);
    const Cplx zero2{-a, b};
    put_zero(zeros, k, zero, ro[static_cast<std::size_t>(k - 1)]);
    graf.layout(graf_layout(), {k, zero2.re, zero2.im});
    four.layout(pair_layout(), {-(a / pi), b});
  }
  for (std::int32_t k = nzeros; k >= 1; --k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    four2.layout(pair_layout(), {carrier + frequency[i], imaginary[i]});
  }
  zeros.close();
}

void rewrite_zeros_file(const Run& run, std::int32_t nzeros, const std::vector<Cplx>& zeri,
                        const std::vector<Cplx>& ro) {
  textio::OutputFile zeros(run.dir, kZerosFile);
  zeros.layout(count_layout(), {nzeros});
  for (std::int32_t k = 1; k <= nzeros; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    put_zero(zeros, k, zeri[i], ro[i]);
  }
  zeros.close();
}

}  // namespace quornavel
