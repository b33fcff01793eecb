# Set-up commands (see README.md):
#   make demo   builds quornavel, runs it on the bundled example and draws it
#   make test   builds quornavel and runs every test
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/plane_wave

FIGURES = spectral_plane.png floquet_real_axis.png eigenvalues_frequency.png

.PHONY: all deps plot-deps build demo test bench clean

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
	tools/quornavel-plot $(BUILD)/demo
	@echo
	@echo "The outputs of the run on $(EXAMPLE) are in $(BUILD)/demo/"
	@echo "Its pictures: $(addprefix $(BUILD)/demo/,$(FIGURES))"

test: build plot-deps
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-mpi

# quornavel-mpi, in a build of its own, and its runs under mpirun compared
# byte for byte with quornavel (Open MPI comes from tools/ensure-deps).
MPI_BUILD ?= build-mpi
.PHONY: test-mpi
test-mpi: deps
	cmake -S . -B $(MPI_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORNAVEL_MPI=ON -DQUORNAVEL_BENCH=OFF
	cmake --build $(MPI_BUILD) -j $(JOBS) --target quornavel quornavel-mpi quornavel_mpi_tests
	cd $(MPI_BUILD) && ctest --output-on-failure -L mpi

# Benchmarks, not tests: the kernel in time per cell (pinned to one processor),
# then whole runs with one worker and with every processor, with peak memory.
bench: build
	taskset -c $$(/usr/bin/python3 -c 'import os; print(min(os.sched_getaffinity(0)))') \
	  $(BUILD)/bench/monodromy_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	/usr/bin/python3 bench/run_bench.py --exe $(BUILD)/quornavel --memory

clean:
	rm -rf $(BUILD)
