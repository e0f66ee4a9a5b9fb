# `make run` and `make test` each do all set-up on a fresh Debian 12 machine.
BUILD   ?= build
JOBS    ?= $(shell nproc)
WERROR  ?= OFF
CMAKE_FLAGS ?=
# Enough repetitions, in random order, that a median and its spread mean something.
BENCH_REPETITIONS ?= 9
BENCH_ARGS ?=

.PHONY: all deps configure build run test cache-count bench clean

all: build

deps:
	@bash scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DTORVI_WERROR=$(WERROR) -DTORVI_FUZZ_TESTS=$(abspath $(FUZZ_BUILD)) \
	  $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)/torvi-server $(ARGS)

# The compiler cache's hit rate is counted from the start of each `make test`.
# The tests run with a temporary folder of their own, which must hold nothing
# of theirs when they end.
test: cache-count build fuzz-build
	@printf '{"version":{"major":1,"minor":0},"local":[{"fuzz":[{"id":"0","slots":%d}],"gnome":[{"id":"0","slots":%d}]}]}\n' \
	  $(FUZZ_JOBS) $(GNOME_JOBS) > $(BUILD)/resources.json
	@bash scripts/no-leftovers.sh bash scripts/test-services.sh ctest --test-dir $(BUILD) --output-on-failure \
	  -j $$(( $(JOBS) + $(FUZZ_JOBS) )) --resource-spec-file $(abspath $(BUILD))/resources.json
	@bash scripts/cache-stats.sh $(BUILD) $(FUZZ_BUILD)

cache-count:
	@rm -f $(BUILD)/ccache-stats.log $(FUZZ_BUILD)/ccache-stats.log

bench: build
	@$(BUILD)/server/bench/torvi_bench --benchmark_repetitions=$(BENCH_REPETITIONS) --benchmark_enable_random_interleaving=true $(BENCH_ARGS)

clean:
	@rm -rf $(BUILD) $(FUZZ_BUILD)

# ---- Fuzzing: libFuzzer targets in a clang build folder of their own ----
# `make test` runs each target for FUZZ_SECONDS with the sanitizers.
FUZZ_BUILD   ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 20
# In `make test` the fuzz runs share the cores with the other tests, which
# mostly wait on real time (about half a core each): JOBS tests beside
# 5/8 JOBS fuzzers keep the cores about full, 5 at a time on 8.
FUZZ_JOBS    ?= $(shell echo $$(( $(JOBS) * 5 / 8 > 0 ? $(JOBS) * 5 / 8 : 1 )))
# A GNOME Shell session starts slowly beside others (its start-up takes a few
# seconds alone and minutes among eight): the desktop tests take turns, a
# quarter of JOBS at a time.
GNOME_JOBS   ?= $(shell echo $$(( $(JOBS) / 4 > 0 ? $(JOBS) / 4 : 1 )))

.PHONY: fuzz-build fuzz

fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTORVI_FUZZ=ON -DTORVI_WERROR=$(WERROR) \
	  -DTORVI_FUZZ_SECONDS=$(FUZZ_SECONDS) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS)
