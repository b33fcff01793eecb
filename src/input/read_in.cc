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

// The samples of the signal file, unscaled, as read.
struct SignalValues {
  std::int32_t npts = 0;
  double length = 0.0;
  std::vector<Cplx> samples;
};

SignalValues read_signal(const std::filesystem::path& dir, textio::RecordSink& con) {
  textio::InputFile file(dir, kSignalFile);
  SignalValues signal;

  textio::read_character(file, header_layout(), "the header line");

  textio::read_free(file, {&signal.npts}, "the number of samples");
  if (signal.npts > kMaxSamples) {
    file.fail("the number of samples " + std::to_string(signal.npts) + " exceeds the limit of " +
              std::to_string(kMaxSamples));
  }
  con.free({" Number of points in input series", signal.npts});

  textio::read_free(file, {&signal.length}, "the length of the series");
  con.free({" Length of input series", signal.length});

  const std::int32_t n = signal.npts > 0 ? signal.npts : 0;
  signal.samples.assign(static_cast<std::size_t>(n), Cplx{});
  // The sample read last: an empty value in the file leaves it as it was.
  double re = 0.0;
  double im = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    textio::read_free(file, {&re, &im}, "sample " + std::to_string(i));
    if (i <= kEchoedSamples) con.free({"input potential", i, re, im});
    signal.samples[static_cast<std::size_t>(i - 1)] = Cplx{re, im};
  }
  return signal;
}

// Nothing reads the parameter file again: it is closed once read.
ParameterValues read_parameters(const std::filesystem::path& dir) {
  textio::InputFile f(dir, kParameterFile);
  ParameterValues p;
  p.lambda = textio::read_fixed_real(f, real_field(), "lambda");
  p.s = textio::read_fixed_real(f, real_field(), "the sign of the nonlinear term");
  p.xmin = textio::read_fixed_real(f, real_field(), "xmin");
  p.ymin = textio::read_fixed_real(f, real_field(), "ymin");
  p.xmax = textio::read_fixed_real(f, real_field(), "xmax");
  p.ymax = textio::read_fixed_real(f, real_field(), "ymax");
  p.nx = textio::read_fixed_integer(f, integer_field(), "nx");
  check_grid_count(f, "nx", p.nx);
  p.ny = textio::read_fixed_integer(f, integer_field(), "ny");
  check_grid_count(f, "ny", p.ny);
  p.maxloops = textio::read_fixed_integer(f, integer_field(), "maxloops");
  p.tol = textio::read_fixed_real(f, real_field(), "tol");
  p.ma_flag = textio::read_fixed_integer(f, integer_field(), "the convention flag");
  p.option = textio::read_fixed_integer(f, integer_field(), "the option of line 12");
  p.grid_out = textio::read_fixed_integer(f, integer_field(), "grid_out");
  textio::read_free(f, {&p.carrier}, "the carrier frequency");
  return p;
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

Inputs scaled_inputs(std::int32_t npts, std::vector<Cplx> samples, double length,
                     const ParameterValues& p) {
  Inputs in;
  const double lambda = p.lambda;
  in.lambda = lambda;
  in.s = p.s;
  // The imaginary ends are in λ-scaled units from here on.
  in.disc.xmin = p.xmin;
  in.disc.ymin = lambda * p.ymin;
  in.xmax = p.xmax;
  in.ymax = lambda * p.ymax;
  in.disc.nx = p.nx;
  in.disc.ny = p.ny;
  in.newton.maxloops = p.maxloops;
  in.newton.tol = p.tol;
  in.ma_flag = p.ma_flag;
  in.option = p.option;
  in.grid.grid_out = p.grid_out;
  in.carrier = p.carrier;

  Segnale& seg = in.segnale;
  seg.npts = npts;
  seg.u = std::move(samples);
  seg.deltax = length / static_cast<double>(seg.npts);
  scale_signal(seg, in.lambda, in.s);

  Disc& disc = in.disc;
  disc.dx = (in.xmax - disc.xmin) / static_cast<double>(disc.nx - 1);
  disc.dy = (in.ymax - disc.ymin) / static_cast<double>(disc.ny - 1);
  return in;
}

Inputs read_inputs(const std::filesystem::path& dir, textio::RecordSink& con) {
  SignalValues signal = read_signal(dir, con);
  const ParameterValues parameters = read_parameters(dir);
  Inputs in = scaled_inputs(signal.npts, std::move(signal.samples), signal.length, parameters);
  const Segnale& seg = in.segnale;
  const Disc& disc = in.disc;
  con.free({" deltax", seg.deltax, " S", in.s, " lambda", in.lambda});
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

void set_input_records(SharedRecords& sh, Inputs in) {
  sh.disc = in.disc;
  sh.segnale = std::move(in.segnale);
  sh.newton = in.newton;
  sh.costanti.lambda = in.lambda;
  sh.costanti.carrier = in.carrier;
  sh.grid = in.grid;
}

void read_in(Run& run) {
  set_input_records(run.shared, read_inputs(run.dir, run.console));
  const SharedRecords& sh = run.shared;

  // The other processes of the run work from the same records.
  const std::vector<std::byte> records = inputs_bytes(sh);
  run.distribution->tell({kInputsStep, records});
}

}  // namespace quornavel
