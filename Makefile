# A thin wrapper around CMake and Ninja.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: all build run test install clean format

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/korvid-appgen

test: build
	cd $(BUILD) && ctest --output-on-failure -j 4

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

# Each fuzzer runs FUZZ_SECONDS and fails on any finding; what it finds is
# kept in FUZZ_BUILD (crash-*, leak-*, timeout-*: an input that takes over
# 10 s is a hang).
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
FUZZERS = decoder editor stripnuls
.PHONY: fuzz
fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DKORVID_FUZZ=ON -DKORVID_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
	set -e; for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$f; \
	  $(FUZZ_BUILD)/tests/fuzz/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus/$$f tests/fuzz/corpus/$$f; \
	done

# Builds the benchmark harness and prints its table of figures and goals
# (a few minutes). BENCH_RUNS whole-program runs per figure.
BENCH_BUILD ?= build-bench
BENCH_RUNS ?= 5
.PHONY: bench
bench:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DKORVID_BENCH=ON -DKORVID_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target korvid-bench
	BENCH_RUNS=$(BENCH_RUNS) $(BENCH_BUILD)/bench/korvid-bench
