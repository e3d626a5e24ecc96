# Thin wrapper around CMake: `make`, `make check`, `make demo`, `make bench`, `make package`.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# make check TESTS=REGEX runs only the tests whose names match.
TESTS ?=
# Warnings stop the build (g++ 12 and clang 14 give none); WERROR=OFF for another compiler.
# make and make check configure alike, so that one never rebuilds what the other built.
WERROR ?= ON

.PHONY: all build check demo bench fuzz install package deps deps-build deps-demo clean

all: build

# The Debian packages each use needs (scripts/install-deps): everything the tests, benchmarks
# and fuzz targets run; only the build's; the build's and the demo's.
deps:
	@scripts/install-deps test
deps-build:
	@scripts/install-deps build
deps-demo:
	@scripts/install-deps demo

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DPELNA_WERROR=$(WERROR)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# make check stops at any compiler warning (PELNA_WERROR), in a new build directory or an old one.
check: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DPELNA_WERROR=$(WERROR)
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(if $(TESTS),-R '$(TESTS)')

# make demo: only the programs the demo runs, not the test suite.
demo: deps-demo $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target demo-programs
	scripts/demo $(BUILD)

bench: deps
	$(MAKE) build
	$(BUILD)/pelna_bench
	$(BUILD)/pelna_run_bench
	$(BUILD)/pelna_hostile_bench
	$(BUILD)/pelna_stats_bench
	$(BUILD)/pelna_netmail_bench

# make install [PREFIX=/usr/local] [DESTDIR=...]
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# make package: the Debian package, in $(BUILD). It is built in a directory of its own without
# the tests and benchmarks, so it needs only the build's packages (scripts/install-deps build);
# the programs and files it holds are those of the build that make check tests.
PACKAGE_BUILD ?= $(BUILD)/package
package: deps-build
	cmake -S . -B $(PACKAGE_BUILD) $(CMAKE_FLAGS) -DPELNA_WERROR=$(WERROR) -DPELNA_TESTS=OFF -DPELNA_BENCH=OFF
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	cp $(PACKAGE_BUILD)/pelna_*.deb $(BUILD)/

# make fuzz: every input reader under libFuzzer for FUZZ_SECONDS each (ASan and UBSan on).
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DPELNA_FUZZ=ON -DPELNA_TESTS=OFF -DPELNA_BENCH=OFF -DPELNA_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
