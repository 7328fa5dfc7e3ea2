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
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)

# The fuzzers run side by side, each for FUZZ_SECONDS, and any finding
# fails; each one's output goes to FUZZ_BUILD/fuzz_<name>.log (its tail is
# shown) and what it finds is kept in FUZZ_BUILD as <name>-crash-*,
# <name>-leak-*, <name>-timeout-* (an input that takes over 10 s is a hang).
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
FUZZERS = decoder editor stripnuls
.PHONY: fuzz
fuzz:
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DKORVID_FUZZ=ON -DKORVID_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))
	pids=""; for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$f; \
	  $(FUZZ_BUILD)/tests/fuzz/fuzz_$$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/$$f- $(FUZZ_BUILD)/corpus/$$f tests/fuzz/corpus/$$f \
	    > $(FUZZ_BUILD)/fuzz_$$f.log 2>&1 & pids="$$pids $$!"; \
	done; \
	failed=""; set -- $$pids; for f in $(FUZZERS); do \
	  wait $$1 || failed="$$failed $$f"; shift; \
	  echo "== fuzz_$$f"; tail -n 15 $(FUZZ_BUILD)/fuzz_$$f.log; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzzing found something in:$$failed"; exit 1; fi

# Builds the benchmark harness and prints its table of figures and goals
# (about fifteen minutes; the figures over a real network need root and the
# packages .ci/run installs, and are skipped without them). BENCH_RUNS
# whole-program runs per figure, BENCH_LINK_RUNS per link.
BENCH_BUILD ?= build-bench
BENCH_RUNS ?= 5
.PHONY: bench
bench:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DKORVID_BENCH=ON -DKORVID_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target korvid-bench
	BENCH_RUNS=$(BENCH_RUNS) $(BENCH_BUILD)/bench/korvid-bench

# The whole program in ten real terminals under Xvfb, typed into with
# xdotool (about a minute; not part of `make test`). Needs the terminals'
# Debian packages (see .ci/run).
.PHONY: test-terminals
test-terminals: build
	python3 tests/terminals/test-terminals.py $(BUILD)/korvid-appgen $(TERMINALS_FLAGS)

# The program on a real Linux virtual console: the Debian kernel in QEMU with
# a busybox initramfs, once per kind of console (VT_CONSOLES: vgacon, fb32,
# fb8), keys sent through the monitor, the screen, speaker, termios, palette
# and korvid.app checked. About 70 s; not part of `make test`. Needs
# qemu-system-x86, linux-image-amd64, busybox-static and strace. VT_KEEP=DIR
# keeps each VM's serial log and screens.
VT_CONSOLES ?= vgacon,fb32,fb8
VT_KEEP ?=
VT_FLAGS ?= --measure
.PHONY: test-vt
test-vt: build
	g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -static -o $(BUILD)/vt-probe tests/vt/VtProbe.cpp
	g++ -std=c++20 -O1 -Wall -Wextra -Wpedantic -Itests -o $(BUILD)/vt-form-facts tests/vt/FormFacts.cpp \
	  tests/e2e/ExpectedApplicationFile.cpp
	python3 tests/vt/vt_test.py --build $(BUILD) --probe $(BUILD)/vt-probe \
	  --form-facts $(BUILD)/vt-form-facts \
	  --console $(VT_CONSOLES) $(VT_FLAGS) $(if $(VT_KEEP),--keep $(VT_KEEP))

# The three pictures as PNG files for the README, drawn by build/tools/
# screenshot; the golden-image tests compare each picture with its file.
SCREENSHOTS = intro form closing
.PHONY: screenshots
screenshots: build
	mkdir -p docs/screenshots
	set -e; for p in $(SCREENSHOTS); do \
	  $(BUILD)/tools/screenshot/screenshot $$p docs/screenshots/$$p.png; \
	done
