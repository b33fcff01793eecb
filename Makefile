# Set-up commands (see README.md):
#   make demo   builds quornavel and runs it on the bundled example
#   make test   builds quornavel and runs every test
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/plane_wave

.PHONY: all deps build demo test bench clean

all: build

deps:
	@tools/ensure-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	rm -rf $(BUILD)/demo
	mkdir -p $(BUILD)/demo
	cp $(EXAMPLE)/inp_series_dst.dat $(EXAMPLE)/par_dst.dat $(BUILD)/demo/
	cd $(BUILD)/demo && ../quornavel
	@echo
	@echo "The outputs of the run on $(EXAMPLE) are in $(BUILD)/demo/"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Benchmarks, not tests: the kernel in time per cell (pinned to one processor),
# then whole runs with one worker and with every processor, with peak memory.
bench: build
	taskset -c $$(/usr/bin/python3 -c 'import os; print(min(os.sched_getaffinity(0)))') \
	  $(BUILD)/bench/monodromy_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	/usr/bin/python3 bench/run_bench.py --exe $(BUILD)/quornavel --memory

clean:
	rm -rf $(BUILD)
