# The README's commands. Each one first installs whatever is missing.
JOBS ?= $(shell nproc)
GEN := -G Ninja
SAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
           LSAN_OPTIONS=suppressions=$(CURDIR)/testsupport/lsan.supp:print_suppressions=0 \
           UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QT_QPA_PLATFORM=offscreen

.PHONY: all deps deps-run deps-bench run build test test-native test-i386 bench clean

all: build

deps:
	@scripts/install-deps test
deps-run:
	@scripts/install-deps run
deps-bench:
	@scripts/install-deps bench

build: deps-run
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: build
	build/release/server-client/Ostrel64

# Each test runs once: a test that fails is a fault to find, not a retry.
test: deps test-native test-i386

# The benchmarks are built with the tests, so that no change breaks them unseen;
# only `make bench` runs them.
test-native:
	cmake -S . -B build/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCH=ON
	cmake --build build/asan -j $(JOBS)
	cd build/asan && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 300

# The genuine 32-bit build of the server-client program and the platform layer.
test-i386:
	cmake -S . -B build/i386 $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/i386-linux-gnu.cmake -DBUILD_MASTER=OFF
	cmake --build build/i386 -j $(JOBS)
	@if [ -e build/i386/server-client/Ostrel32 ]; then file build/i386/server-client/Ostrel32 | grep -q 'ELF 32-bit LSB .*Intel 80386' || { echo "Ostrel32 is not an i386 executable"; exit 1; }; fi
	cd build/i386 && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300

bench: deps-bench
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	bench/run-all build/bench

clean:
	rm -rf build
