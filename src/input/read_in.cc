#include "input/read_in.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/inputs_step.h"
#include "textio/io_error.h"
#include "textio/reads.h"

namespace quornavel {
namespace {

using textio::Layout;

const Layout& header_layout() {
  static const Layout layout("(1a)");
  return layout;
}
const Layout& real_field() {
  static const Layout layout("(E15.10)");
  return layout;
}
const Layout& integer_field() {
  static const Layout layout("(I5)");
  return layout;
}
const Layout& echo_layout() {
  static const Layout layout(
      "(//' Number of points : ',I6/                               "
      "' Lambda : ',F10.5/                                               "
      "' Sign of nonlinear term in NLS : ',F10.5/                        "
      "' Grid dimensions : ',I5,I5/                                      "
      "' Real axis limits: ',F10.5,' to ',F10.5/                         "
      "' Imaginary axis limits: ',F10.5,' to ',F10.5/                    "
      "' Delta step intervals : ',F10.5,'  ',F10.5/                      "
      "' Maximum number of loops for zero search : ',I7/                 "
      "' Numerical zero : ',E10.2/                                       "
      "' Ma and Ablowitz (1) or ZEP (0) : ',i5/,                         "
      "' Carrier frequency - Hz:',f10.5//)");
  return layout;
}

constexpr int kEchoedSamples = 20;

void check_grid_count(const textio::InputFile& file, const char* name, std::int32_t count) {
  if (count > kMaxGridPoints) {
    file.fail(std::string(name) + " = " + std::to_string(count) + " exceeds the limit of " +
              std::to_string(kMaxGridPoints) + " grid points");
  }
}

// Reads the samples into u (unscaled) and returns the series length L.
double read_signal(const std::filesystem::path& dir, textio::RecordSink& con, Segnale& seg) {
  textio::InputFile file(dir, kSignalFile);

  textio::read_character(file, header_layout(), "the header line");

  textio::read_free(file, {&seg.npts}, "the number of samples");
  if (seg.npts > kMaxSamples) {
    file.fail("the number of samples " + std::to_string(seg.npts) + " exceeds the limit of " +
              std::to_string(kMaxSamples));
  }
  con.free({" Number of points in input series", seg.npts});

  double length = 0.0;
  textio::read_free(file, {&length}, "the length of the series");
  con.free({" Length of input series", length});

  const std::int32_t n = seg.npts > 0 ? seg.npts : 0;
  seg.u.assign(static_cast<std::size_t>(n), Cplx{});
  // The sample read last: an empty value in the file leaves it as it was.
  double re = 0.0;
  double im = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    textio::read_free(file, {&re, &im}, "sample " + std::to_string(i));
    if (i <= kEchoedSamples) con.free({"input potential", i, re, im});
    seg.u[static_cast<std::size_t>(i - 1)] = Cplx{re, im};
  }
  return length;
}

// Nothing reads the parameter file again: it is closed once read.
void read_parameters(const std::filesystem::path& dir, Inputs& in) {
  textio::InputFile f(dir, kParameterFile);
  const double lambda = textio::read_fixed_real(f, real_field(), "lambda");
  in.lambda = lambda;
  in.s = textio::read_fixed_real(f, real_field(), "the sign of the nonlinear term");
  in.disc.xmin = textio::read_fixed_real(f, real_field(), "xmin");
  in.disc.ymin = textio::read_fixed_real(f, real_field(), "ymin");
  in.disc.ymin = lambda * in.disc.ymin;
  in.xmax = textio::read_fixed_real(f, real_field(), "xmax");
  in.ymax = textio::read_fixed_real(f, real_field(), "ymax");
  in.ymax = lambda * in.ymax;
  in.disc.nx = textio::read_fixed_integer(f, integer_field(), "nx");
  check_grid_count(f, "nx", in.disc.nx);
  in.disc.ny = textio::read_fixed_integer(f, integer_field(), "ny");
  check_grid_count(f, "ny", in.disc.ny);
  in.newton.maxloops = textio::read_fixed_integer(f, integer_field(), "maxloops");
  in.newton.tol = textio::read_fixed_real(f, real_field(), "tol");
  in.ma_flag = textio::read_fixed_integer(f, integer_field(), "the convention flag");
  in.option = textio::read_fixed_integer(f, integer_field(), "the option of line 12");
  in.grid.grid_out = textio::read_fixed_integer(f, integer_field(), "grid_out");
  textio::read_free(f, {&in.carrier}, "the carrier frequency");
}

// u := (σ, 0)·u with σ = lambda·deltax, v := (S, 0)·conj(u), uv := u·v, each
// product by the four-product formula with the zero imaginary parts taking part.
void scale_signal(Segnale& seg, double lambda, double s) {
  const std::int32_t n = seg.npts > 0 ? seg.npts : 0;
  seg.v.assign(static_cast<std::size_t>(n), Cplx{});
  seg.uv.assign(static_cast<std::size_t>(n), Cplx{});
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    const double sigma = lambda * seg.deltax;
    const Cplx sample = seg.u[i];
    const Cplx u = mul(Cplx{sigma, 0.0}, sample);
    const Cplx w{u.re, -u.im};
    const Cplx v = mul(Cplx{s, 0.0}, w);
    seg.u[i] = u;
    seg.v[i] = v;
    seg.uv[i] = mul(u, v);
  }
}

// The readers of the census show nothing of what they read.
class Silent final : public textio::RecordSink {
 public:
  void put(std::string_view) override {}
};

}  // namespace

Inputs read_inputs(const std::filesystem::path& dir, textio::RecordSink& con) {
  Inputs in;
  Segnale& seg = in.segnale;
  const double length = read_signal(dir, con, seg);

  read_parameters(dir, in);

  seg.deltax = length / static_cast<double>(seg.npts);
  con.free({" deltax", seg.deltax, " S", in.s, " lambda", in.lambda});

  scale_signal(seg, in.lambda, in.s);

  Disc& disc = in.disc;
  disc.dx = (in.xmax - disc.xmin) / static_cast<double>(disc.nx - 1);
  disc.dy = (in.ymax - disc.ymin) / static_cast<double>(disc.ny - 1);

  con.put(textio::format(
      echo_layout(),
      {seg.npts, in.lambda, in.s, disc.nx, disc.ny, disc.xmin, in.xmax, disc.ymin, in.ymax, disc.dx,
       disc.dy, in.newton.maxloops, in.newton.tol, in.ma_flag, in.carrier}));
  return in;
}

Inputs read_inputs(const std::filesystem::path& dir) {
  Silent silent;
  return read_inputs(dir, silent);
}

void read_in(Run& run) {
  Inputs in = read_inputs(run.dir, run.console);
  SharedRecords& sh = run.shared;
  sh.disc = in.disc;
  sh.segnale = std::move(in.segnale);
  sh.newton = in.newton;
  sh.costanti.lambda = in.lambda;
  sh.costanti.carrier = in.carrier;
  sh.grid = in.grid;

  // The other processes of the run work from the same records.
  const std::vector<std::byte> records = inputs_bytes(sh);
  run.distribution->tell({kInputsStep, records});
}

}  // namespace quornavel
