# Set-up commands (see README.md):
#   make demo   builds quornavel, runs it on the bundled example and draws it
#   make test   builds quornavel and runs every test
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/plane_wave
# Compiler warnings are errors in make test (and so in CI), not in a plain build.
WERROR ?= OFF

FIGURES = spectral_plane.png floquet_real_axis.png eigenvalues_frequency.png

.PHONY: all deps plot-deps test-deps build demo test test-format test-tsan test-sanitize test-fuzz \
	test-lanes-long bench clean

all: build

# cmake, g++ and make: what building quornavel needs, and all that make demo
# needs besides the plot dependencies.
deps:
	@tools/ensure-deps

# Debian's python3-numpy and python3-matplotlib, for tools/quornavel-plot and its tests.
plot-deps:
	@tools/ensure-deps plot

# The test tools as well: GoogleTest, gfortran, clang with its fuzzer runtime,
# clang-format, Open MPI and Google Benchmark.
test-deps:
	@tools/ensure-deps test plot

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORNAVEL_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

demo: build plot-deps
	rm -rf $(BUILD)/demo
	mkdir -p $(BUILD)/demo
	cp $(EXAMPLE)/inp_series_dst.dat $(EXAMPLE)/par_dst.dat $(BUILD)/demo/
	cd $(BUILD)/demo && ../quornavel
	tools/quornavel-plot $(BUILD)/demo
	@echo
	@echo "The outputs of the run on $(EXAMPLE) are in $(BUILD)/demo/"
	@echo "Its pictures: $(addprefix $(BUILD)/demo/,$(FIGURES))"

test: WERROR = ON
test: test-deps
	@$(MAKE) --no-print-directory build WERROR=$(WERROR)
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)
	@$(MAKE) --no-print-directory test-format
	@$(MAKE) --no-print-directory test-mpi WERROR=$(WERROR)
	@$(MAKE) --no-print-directory test-tsan WERROR=$(WERROR)
	@$(MAKE) --no-print-directory test-sanitize WERROR=$(WERROR)
	@$(MAKE) --no-print-directory test-fuzz WERROR=$(WERROR)

# Every C++ file laid out as the project's .clang-format says (clang-format -i
# <file> applies it).
test-format: test-deps
	find . \( -path './build*' -o -path './.git' \) -prune -o \( -name '*.h' -o -name '*.cc' \) \
	  -print0 | xargs -0 clang-format --dry-run -Werror

# The tests whose code runs on several threads, under ThreadSanitizer in a
# build of their own.
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= RunInOrder|WriteRowsInOrder|RunTasks|LocalItems|GridMain|MainSpectrum|Spine|WorkerIdentity|RunSequence|Program|SpectrumPhysics|ConstantSignal|PlaneWave|Fault|Unwritable|Progress
test-tsan: test-deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g1 \
	  -DQUORNAVEL_TSAN=ON -DQUORNAVEL_BENCH=OFF -DQUORNAVEL_WERROR=$(WERROR)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target quornavel quornavel_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure --no-tests=error -j $(JOBS) -LE large -R '$(TSAN_TESTS)'

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build of its own; the tests labelled "large" (the 4001 x 4001 grid)
# are left out there.
ASAN_BUILD ?= build-asan
test-sanitize: test-deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g1 \
	  -DQUORNAVEL_SANITIZE=ON -DQUORNAVEL_BENCH=OFF -DQUORNAVEL_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE large

# Short libFuzzer runs of the input readers and the record renderer (clang).
FUZZ_BUILD ?= build-fuzz
test-fuzz: test-deps
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) WERROR=$(WERROR) tests/fuzz/run_fuzzers.sh

# quornavel-mpi, in a build of its own, and its runs under mpirun compared
# byte for byte with quornavel (Open MPI comes from tools/ensure-deps).
MPI_BUILD ?= build-mpi
.PHONY: test-mpi
test-mpi: test-deps
	cmake -S . -B $(MPI_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORNAVEL_MPI=ON -DQUORNAVEL_BENCH=OFF \
	  -DQUORNAVEL_WERROR=$(WERROR)
	cmake --build $(MPI_BUILD) -j $(JOBS) --target quornavel quornavel-mpi quornavel_mpi_tests \
	  quornavel_mpi_step_tests
	cd $(MPI_BUILD) && ctest --output-on-failure -L mpi

# Benchmarks, not tests: the kernel in time per cell (pinned to one processor),
# then whole runs with one worker and with every processor, with peak memory.
bench: build
	taskset -c $$(/usr/bin/python3 -c 'import os; print(min(os.sched_getaffinity(0)))') \
	  $(BUILD)/bench/monodromy_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/exp_family_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	/usr/bin/python3 bench/run_bench.py --exe $(BUILD)/quornavel --memory

# The lane identity tests (the library's functions on random arguments against
# the C library) on 10^9 arguments per function and instruction set instead of
# the suite's 10^8: some minutes on eight processors.
LANE_ARGS ?= 1e9
LANE_TESTS ?= *ExpFamilyIdentity.*:*SinCosLanes.AgreeWithLibraryOnManyArguments*
test-lanes-long: build
	QUORNAVEL_LANE_ARGS=$(LANE_ARGS) $(BUILD)/tests/quornavel_tests --gtest_filter='$(LANE_TESTS)'

clean:
	rm -rf $(BUILD)
