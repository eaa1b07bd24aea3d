# The two commands of the project: `make test` and `make demo`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# The build's own make runs print no "Entering/Leaving directory" lines.
MAKEFLAGS += --no-print-directory

.PHONY: all setup configure build test demo clean

all: build

setup:
	bash scripts/setup.sh

# The toolchain file is given on the first configure only: CMake keeps it in the
# cache, and warns about a variable given again that it does not use.
configure: setup
	@if [ -f $(BUILD_DIR)/CMakeCache.txt ]; then cmake -S . -B $(BUILD_DIR) >/dev/null; \
	else cmake -S . -B $(BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake; fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: build
	bash scripts/demo.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

# The benchmark (not part of make test): BENCH_ARGS passes options, e.g.
# make bench BENCH_ARGS="--sizes 1,2,4,8,16 --axes folders --repeat 3".
.PHONY: bench
bench: build
	cd $(BUILD_DIR)/bin && $(CURDIR)/scripts/wine-run.sh ./cvbench.exe $(BENCH_ARGS)

# The robustness campaign with a large budget (not part of make test, which
# runs it with a few inputs per format): FUZZ_INPUTS, FUZZ_SEED, FUZZ_PREFIXES.
.PHONY: fuzz
fuzz: build
	bash scripts/fuzz.sh $(BUILD_DIR)
