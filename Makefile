# Two commands do everything on a fresh machine:
#   make run    build, then convert the bundled sample sheet with -v, and
#               its PNG through sheetprep
#   make test   build and run every test, in a g++ build and in a clang
#               AddressSanitizer + UndefinedBehaviorSanitizer build
# Before it configures, each target checks the Debian packages it needs
# (packages.txt, by group) and installs those missing, as root or through
# sudo. NO_INSTALL=1 only checks: without sheetprep's libraries sheetcut is
# built alone, and without the test fonts the font tests skip.
BUILD      ?= build
SAN_BUILD  ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR  := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
CMAKE_ARGS ?= -DSHEETCUT_WERROR=ON

SAMPLE      := examples/terminus-8x16.bmp
SAMPLE_PNG  := examples/terminus-8x16.png
SAMPLE_FONT := out/terminus-8x16.fnt
SAMPLE_CHART := out/terminus-8x16-chart.png

.PHONY: all build run run-tools test test-plain test-sanitize fuzz bench install package clean \
        need-build need-test need-fuzz need-bench

all: build

# The package check of each target: the groups of packages.txt it needs,
# and those it can do without under NO_INSTALL.
NEED := tools/deps.sh $(if $(NO_INSTALL),--no-install)
need-build:
	@$(NEED) --optional sheetprep build
need-test:
	@$(NEED) --optional sheetprep --optional fonts build test
need-fuzz:
	@$(NEED) --optional sheetprep build fuzz
need-bench:
	@$(NEED) build sheetprep bench

# The programs alone: no GoogleTest needed. A new build tree is set up
# without the tests; one that `make test` set up keeps them, unbuilt here.
build: need-build
	cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_ARGS) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DSHEETCUT_TESTS=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target programs

# The sample sheet, its font's chart (the tests keep examples/ holding the
# same), then the same drawing from a PNG through sheetprep, which must
# give the same font (where fontdump and sheetprep could be built).
run: build
	mkdir -p out
	$(BUILD)/sheetcut -v -s8,16 -c20,7e -o0,5e -nTER $(SAMPLE) $(SAMPLE_FONT)
	@echo "wrote $(SAMPLE_FONT)"
	@if [ -x $(BUILD)/sheetprep ]; then $(MAKE) --no-print-directory run-tools; \
	else echo "fontdump and sheetprep were left out (CMake said why above): no chart, no run from the PNG"; fi

run-tools:
	$(BUILD)/fontdump -o $(SAMPLE_CHART) $(SAMPLE_FONT)
	@echo "wrote $(SAMPLE_CHART), a chart of its glyphs"
	$(BUILD)/sheetprep -v -s8,16 $(SAMPLE_PNG) out/from-png.bmp
	$(BUILD)/sheetcut -s8,16 -c20,7e -o0,5e -nTER out/from-png.bmp out/from-png.fnt
	cmp $(SAMPLE_FONT) out/from-png.fnt && echo "the PNG gives the same font"

test: test-plain test-sanitize

# Each runs its tests, then says why any test skipped.
test-plain: need-test
	cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_ARGS) -DSHEETCUT_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@tools/skipped.sh $(BUILD)

test-sanitize: need-test
	CXX=clang++ cmake -S . -B $(SAN_BUILD) $(GENERATOR) $(CMAKE_ARGS) -DSHEETCUT_SANITIZE=ON -DSHEETCUT_TESTS=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	@tools/skipped.sh $(SAN_BUILD)

# The programs and their manual pages under PREFIX.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

# Every fuzz target for FUZZ_SECONDS each, under ASan and UBSan.
fuzz: need-fuzz
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) $(CMAKE_ARGS) -DSHEETCUT_FUZZ=ON -DSHEETCUT_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Timings against `cat` of the same sheet, sheetprep against libspng's
# decode alone, fontdump's drawings against reading the font;
# bench/run_bench.py --help for more.
bench: need-bench build
	cmake --build $(BUILD) --target png_decode
	python3 bench/run_bench.py --sheetcut $(BUILD)/sheetcut --sheetprep $(BUILD)/sheetprep --png-decode $(BUILD)/png_decode \
	    --fontdump $(BUILD)/fontdump

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) out
