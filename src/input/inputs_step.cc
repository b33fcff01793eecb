#include "input/inputs_step.h"

#include <span>
#include <string>

#include "parallel/bytes.h"

namespace quornavel {

std::vector<std::byte> inputs_bytes(const SharedRecords& shared) {
  ByteWriter out;
  out.put(shared.disc);
  out.put(shared.newton);
  out.put(shared.costanti);
  out.put(shared.grid);
  out.put(shared.pi);
  const Segnale& seg = shared.segnale;
  out.put(seg.deltax);
  out.put(seg.npts);
  for (const std::vector<Cplx>* values : {&seg.u, &seg.v, &seg.uv}) {
    out.put_all(std::span<const Cplx>(*values));
  }
  return out.bytes();
}

void add_inputs_step(StepBook& book, SharedRecords& shared) {
  book.add(std::string(kInputsStep), [&shared](std::span<const std::byte> arguments, StepTaker&) {
    ByteReader in(arguments);
    in.get(shared.disc);
    in.get(shared.newton);
    in.get(shared.costanti);
    in.get(shared.grid);
    in.get(shared.pi);
    Segnale& seg = shared.segnale;
    in.get(seg.deltax);
    in.get(seg.npts);
    for (std::vector<Cplx>* values : {&seg.u, &seg.v, &seg.uv}) in.get_all(*values);
  });
}

}  // namespace quornavel
