# Set-up commands (see README.md):
#   make demo   builds quornavel, runs it on the bundled example, takes the
#               census of its box (quornavel-census) and draws it
#   make test   builds quornavel and runs every test
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/plane_wave

FIGURES = spectral_plane.png floquet_real_axis.png eigenvalues_frequency.png

.PHONY: all deps plot-deps build demo test test-sanitize test-fuzz test-lanes-long bench clean

all: build

deps:
	@tools/ensure-deps

# Debian's python3-numpy and python3-matplotlib, for tools/quornavel-plot and its tests.
plot-deps:
	@tools/ensure-deps plot

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build plot-deps
	rm -rf $(BUILD)/demo
	mkdir -p $(BUILD)/demo
	cp $(EXAMPLE)/inp_series_dst.dat $(EXAMPLE)/par_dst.dat $(BUILD)/demo/
	cd $(BUILD)/demo && ../quornavel
	@echo
	@echo "The census of the grid's box: every main-spectrum point, and whether the run found it"
	cd $(BUILD)/demo && ../quornavel-census
	tools/quornavel-plot $(BUILD)/demo
	@echo
	@echo "The outputs of the run on $(EXAMPLE) are in $(BUILD)/demo/ (the census in census.dat)"
	@echo "Its pictures: $(addprefix $(BUILD)/demo/,$(FIGURES))"

test: build plot-deps
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-mpi
	@$(MAKE) --no-print-directory test-sanitize
	@$(MAKE) --no-print-directory test-fuzz

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build of its own; the tests labelled "large" (the 4001 x 4001 grid)
# are left out there.
ASAN_BUILD ?= build-asan
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g1 \
	  -DQUORNAVEL_SANITIZE=ON -DQUORNAVEL_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE large

# Short libFuzzer runs of the input readers and the record renderer (clang).
FUZZ_BUILD ?= build-fuzz
test-fuzz: deps
	FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) tests/fuzz/run_fuzzers.sh

# quornavel-mpi, in a build of its own, and its runs under mpirun compared
# byte for byte with quornavel (Open MPI comes from tools/ensure-deps).
MPI_BUILD ?= build-mpi
.PHONY: test-mpi
test-mpi: deps
	cmake -S . -B $(MPI_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORNAVEL_MPI=ON -DQUORNAVEL_BENCH=OFF
	cmake --build $(MPI_BUILD) -j $(JOBS) --target quornavel quornavel-mpi quornavel_mpi_tests
	cd $(MPI_BUILD) && ctest --output-on-failure -L mpi

# Benchmarks, not tests: the kernel in time per cell (pinned to one processor),
# then whole runs with one worker and with every processor, with peak memory,
# then the census's time against the grid run's on the same box.
bench: build
	taskset -c $$(/usr/bin/python3 -c 'import os; print(min(os.sched_getaffinity(0)))') \
	  $(BUILD)/bench/monodromy_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	taskset -c $$(/usr/bin/python3 -c 'import os; print(min(os.sched_getaffinity(0)))') \
	  $(BUILD)/bench/lanes_sincos_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/exp_family_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/refine_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	/usr/bin/python3 bench/run_bench.py --exe $(BUILD)/quornavel --memory
	/usr/bin/python3 bench/census_bench.py --build $(BUILD)

# The lane identity tests (the library's functions on random arguments against
# the C library) on 10^9 arguments per function and instruction set instead of
# the suite's 10^8: some minutes on eight processors.
LANE_ARGS ?= 1e9
LANE_TESTS ?= *ExpFamilyIdentity.*:*SinCosLanes.AgreeWithLibraryOnManyArguments*
test-lanes-long: build
	QUORNAVEL_LANE_ARGS=$(LANE_ARGS) $(BUILD)/tests/quornavel_tests --gtest_filter='$(LANE_TESTS)'

clean:
	rm -rf $(BUILD)
