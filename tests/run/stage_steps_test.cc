// A following process of quornavel-mpi knows the steps only from the book
// the stages fill: on a whole run, every step that rank 0 shares out is in
// the book, and the step that the book's entry builds from the arguments on
// a copy of the records gives the very bytes of rank 0's items.
#include "run/stage_steps.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "grid/grid_steps.h"
#include "input/inputs_step.h"
#include "parallel/distribution.h"
#include "run/program.h"
#include "spectrum/refine_steps.h"
#include "support/input_files.h"
#include "support/temp_dir.h"
#include "textio/sink.h"

namespace quornavel {
namespace {

// Computes each step here, then again as a following process would, from
// the book over records of its own, and compares the items byte for byte.
class MirroredDistribution final : public Distribution {
 public:
  MirroredDistribution() : book_(stage_steps(copy_)) {}

  std::vector<std::string> names;        // of the steps, in order
  std::vector<std::size_t> items_taken;  // by the mirror, per step
  std::size_t differing_items = 0;

 protected:
  void run_bytes(const StepCall& call, int workers, const ByteStep& step,
                 const ByteStep::Slot& slot, const InOrder& in_order) override {
    names.emplace_back(call.name);
    run_step(workers, step, slot, in_order);
    Mirror mirror(*this, step, slot);
    book_.entry(call.name)(call.arguments, mirror);
    items_taken.push_back(mirror.taken);
  }

 private:
  struct Mirror final : StepTaker {
    Mirror(MirroredDistribution& owner, const ByteStep& step, const ByteStep::Slot& slot)
        : owner(owner), step(step), slot(slot) {}
    int workers() const override { return 2; }
    void take_bytes(int workers, const ByteStep& own) override {
      EXPECT_EQ(own.count, step.count);
      std::vector<std::vector<std::byte>> values(own.count);
      for (std::size_t i = 0; i < own.count; ++i) values[i].resize(own.width(i));
      run_step(
          workers, own, [&](std::size_t i) { return values[i].data(); }, [](std::size_t) {});
      for (std::size_t i = 0; i < own.count && i < step.count; ++i) {
        if (values[i].size() != step.width(i) ||
            std::memcmp(values[i].data(), slot(i), values[i].size()) != 0) {
          ++owner.differing_items;
        }
      }
      taken = own.count;
    }
    MirroredDistribution& owner;
    const ByteStep& step;
    const ByteStep::Slot& slot;
    std::size_t taken = 0;
  };

  SharedRecords copy_;
  StepBook book_;
};

class StageStepsTest : public test::TempDirTest {};

TEST_F(StageStepsTest, AFollowerBuildsEveryStepOfARunFromTheBook) {
  write_file("inp_series_dst.dat", test::plane_wave_signal(48));
  write_file("par_dst.dat", test::plane_wave_parameters(29, 23, 40).text());
  textio::StringSink console;
  MirroredDistribution mirrored;
  std::FILE* errors = std::tmpfile();
  EXPECT_EQ(run_program(console, dir().path(), errors, 3, &mirrored), 0);
  std::fclose(errors);
  const std::vector<std::string> steps{std::string(kInputsStep), std::string(kGridRowsStep),
                                       std::string(kRealAxisStep), std::string(kMinimaStep)};
  EXPECT_EQ(mirrored.names, steps);
  ASSERT_EQ(mirrored.items_taken.size(), 4u);
  EXPECT_EQ(mirrored.items_taken[1], 23u);  // the rows
  EXPECT_GT(mirrored.items_taken[3], 0u);   // the minima
  EXPECT_EQ(mirrored.differing_items, 0u);
}

TEST(StepBook, RefusesAStepItDoesNotHoldAndOneEnteredTwice) {
  SharedRecords shared;
  StepBook book = stage_steps(shared);
  EXPECT_THROW(book.entry("no such step"), std::logic_error);
  EXPECT_THROW(add_grid_steps(book, shared), std::logic_error);
}

}  // namespace
}  // namespace quornavel
