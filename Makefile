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

# Each fuzzer runs FUZZ_SECONDS and fails on any finding.
FUZZ_SECONDS ?= 60
FUZZERS = decoder editor stripnuls
.PHONY: fuzz
fuzz:
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKORVID_FUZZ=ON -DKORVID_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
	set -e; for f in $(FUZZERS); do \
	  mkdir -p build-fuzz/corpus/$$f; \
	  build-fuzz/tests/fuzz/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    build-fuzz/corpus/$$f tests/fuzz/corpus/$$f; \
	done
