# make run    - install what is missing, build qilfen and the demo modem, start them
# make test   - the format check, then install what is missing, build everything with
#               warnings as errors, run every test (and again under sanitizers)
# make format-check - list the C++ files that differ from .clang-format (changes none)
# make format - rewrite them as .clang-format wants
# make tidy   - clang-tidy (.clang-tidy) over the sources and the benchmarks
# make bench  - Release build of the benchmarks and the table of figures, beside other terminals
# make fuzz   - the libFuzzer targets at once, FUZZ_SECONDS each, FUZZ_JOBS workers in all
# make install - build and install under PREFIX (default /usr/local), DESTDIR honoured
# make deb    - build the Debian package (build/qilfen_*.deb)
JOBS ?= $(shell nproc)
BUILD ?= build
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
PREFIX ?= /usr/local

# make test builds with -Werror (QILFEN_WERROR=ON); other targets keep the build's setting.
WERROR ?=
werror = $(if $(WERROR),-DQILFEN_WERROR=$(WERROR))

.PHONY: all setup configure build run test test-asan bench fuzz install deb clean \
	format-check format tidy

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(werror) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the programs it starts (ROUTE=telnet: the board by telnet): the tests are built by make test.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target qilfen qilfen-modem qilfen-board
	@bash scripts/run.sh $(BUILD)

test: format-check
	@$(MAKE) --no-print-directory build WERROR=ON
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300 --repeat until-pass:2
	@$(MAKE) --no-print-directory test-asan WERROR=ON

# Sanitizer build in its own directory. Under ASan the X-driven e2e tests run several times
# slower; a test that misses one of its waits there gets one more try.
test-asan: setup
	@cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQILFEN_SANITIZE=ON $(werror) >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 --repeat until-pass:2

bench: setup
	@bash scripts/setup.sh scripts/bench-packages.txt
	@cmake -S . -B $(BUILD)-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQILFEN_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-release -j $(JOBS)
	@bash bench/run.sh $(BUILD)-release

fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQILFEN_FUZZ=ON -DQILFEN_CORE_ONLY=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@FUZZ_JOBS=$(FUZZ_JOBS) bash tests/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

format-check: setup
	@bash scripts/format-check.sh

format:
	@bash scripts/format-check.sh --fix

# The benchmarks' build is only configured: their sources need nothing generated.
tidy: build
	@cmake -S . -B $(BUILD)-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQILFEN_BENCH=ON >/dev/null
	@JOBS=$(JOBS) bash scripts/tidy.sh -b $(BUILD) -b $(BUILD)-release

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-release $(BUILD)-fuzz
