# A thin wrapper around CMake and Ninja. Each target first installs what
# it needs and the machine lacks: the Debian packages of its groups in
# tools/setup/packages, through tools/setup/setup.sh.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
SETUP = tools/setup/setup.sh

.PHONY: all build run test install clean format

all: build

# The groups a target needs; its prerequisite `build` sets them all up at
# once, before configuring. `make run` builds the program alone.
SETUP_GROUPS = build
test: SETUP_GROUPS = build test link
test-terminals: SETUP_GROUPS = build terminals
test-vt: SETUP_GROUPS = build vt
screenshots: SETUP_GROUPS = build screenshots
run: BUILD_TARGETS = korvid-appgen

# Configures when there is no build yet or a package has been installed
# since (CMake then looks again for what it did not find).
build:
	@$(SETUP) $(SETUP_GROUPS)
	@if [ ! -f $(BUILD)/build.ninja ] || [ /var/lib/dpkg/status -nt $(BUILD)/build.ninja ]; then \
	  echo "cmake -S . -B $(BUILD) -G Ninja"; \
	  cmake -S . -B $(BUILD) -G Ninja && touch $(BUILD)/build.ninja; \
	fi
	cmake --build $(BUILD) -j $(JOBS) $(if $(BUILD_TARGETS),--target $(BUILD_TARGETS))

# Ends as the program does. make's own status can only say failed or not:
# the break key (status 255) is the user's way out and no failure, any
# other status is make's error, which names it.
run: build
	@$(BUILD)/korvid-appgen || { status=$$?; [ $$status -eq 255 ] || exit $$status; }

# A test that cannot run here is skipped, and what it lacks is listed after
# ctest's summary.
test: build
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS); status=$$?; \
	  $(CURDIR)/tests/skip-reasons.sh Testing/Temporary/LastTest.log; exit $$status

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
	@$(SETUP) build fuzz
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
	@$(SETUP) build bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DKORVID_BENCH=ON -DKORVID_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target korvid-bench
	BENCH_RUNS=$(BENCH_RUNS) $(BENCH_BUILD)/bench/korvid-bench

# The whole program in eleven real terminals (ten under Xvfb, typed into with
# xdotool; xterm.js in headless Chromium), and in xterm and konsole also over
# a real 64 kbit/s link to Debian's sshd (as root), about two minutes; not
# part of `make test`. Needs the terminals' packages and the npm modules in
# tests/terminals/xtermjs (see .ci/run). TERMINALS_FLAGS=--probe-colours
# instead records what each terminal answers about 24-bit colour and how it
# draws it.
.PHONY: test-terminals
test-terminals: build
	tools/setup/luit.sh $(BUILD)/luit
	PATH="$(abspath $(BUILD))/luit/usr/bin:$$PATH" python3 tests/terminals/test-terminals.py $(BUILD)/korvid-appgen \
	  --form-facts $(BUILD)/tests/form-facts --network $(BUILD)/tools/linksim/linksim-network \
	  $(TERMINALS_FLAGS)

# The program on a real Linux virtual console: the Debian kernel in QEMU with
# a busybox initramfs, once per kind of console (VT_CONSOLES: vgacon, fb32,
# fb8), keys sent through the monitor, the screen, speaker, termios, palette
# and korvid.app checked, and the run-time error report on the screen, in a
# file and on another console. About 80 s; not part of `make test`. VT_KEEP=DIR
# keeps each VM's serial log and screens.
VT_CONSOLES ?= vgacon,fb32,fb8
VT_KEEP ?=
VT_FLAGS ?= --measure
.PHONY: test-vt
test-vt: build
	g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -static -o $(BUILD)/vt-probe tests/vt/VtProbe.cpp
	python3 tests/vt/vt_test.py --build $(BUILD) --probe $(BUILD)/vt-probe \
	  --form-facts $(BUILD)/tests/form-facts \
	  --console $(VT_CONSOLES) $(VT_FLAGS) $(if $(VT_KEEP),--keep $(VT_KEEP))

# The three pictures as PNG files for the README, drawn by
# build/tools/screenshot/screenshot; the golden-image tests compare each
# picture with its file.
SCREENSHOTS = intro form closing
.PHONY: screenshots
screenshots: build
	mkdir -p docs/screenshots
	set -e; for p in $(SCREENSHOTS); do \
	  $(BUILD)/tools/screenshot/screenshot $$p docs/screenshots/$$p.png; \
	done
