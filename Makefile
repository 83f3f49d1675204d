# The two commands of the README. Each does its own set-up first, so a fresh Debian 12
# machine needs nothing else.
JOBS    ?= $(shell nproc)
# Cache hits across clones in other folders (CI builds a fresh clone): paths relative to the
# clone, and the folder left out of the hash (debug builds would otherwise hash it in).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
RELEASE := build/release
TESTDIR := build/test

.PHONY: run test deps release test-build tsan bench clean contact-sheet

deps:
	@bash scripts/install-deps.sh

# The release build: optimised, no test seams. clang, as every build here: its code for the
# virtual machine's threaded dispatch runs script calls about a fifth faster than gcc's.
release: deps
	@echo "Configuring the release build in $(RELEASE) with cmake (the first time takes a few minutes)..."
	@CC=clang CXX=clang++ cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TEST_SEAMS=OFF -DQV_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

run: release
	@if [ -x $(RELEASE)/traitor-house ]; then exec scripts/with-display $(RELEASE)/traitor-house; else exec scripts/with-display $(RELEASE)/quorvex; fi

# One picture of every sprite frame with its name, to review the game's art at a glance.
contact-sheet: deps
	@echo "Configuring the release build in $(RELEASE) with cmake (the first time takes a few minutes)..."
	@CC=clang CXX=clang++ cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TEST_SEAMS=OFF -DQV_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target contact_sheet
	@echo "contact sheet: $(RELEASE)/game/contact-sheet.png"

# The test build: clang with AddressSanitizer and UBSan, the fuzz targets, and the benchmarks
# (built so they keep compiling; run them with make bench), built once.
test-build: deps
	@echo "Configuring the test build in $(TESTDIR) with cmake (the first time takes a few minutes)..."
	@CC=clang CXX=clang++ cmake -S . -B $(TESTDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQV_SANITIZE=address,undefined -DQV_FUZZ=ON -DQV_BUILD_BENCH=ON >/dev/null
	@cmake --build $(TESTDIR) -j $(JOBS)

# intercept_tls_get_addr=0: the leak checker's walk of the thread-local blocks that libraries
# loaded at run time make (the GL driver's) reads a stale range now and then and kills the
# process it checks; the process's own memory is scanned as before.
test: test-build tsan
	@cd $(TESTDIR) && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 ALSOFT_DRIVERS=$${ALSOFT_DRIVERS:-null} \
	    ../../scripts/with-display ctest --output-on-failure -j $(JOBS) --timeout 300
	@python3 tools/state_count.py $(TESTDIR)

# The tests of what worker threads share (allocator counters, locks) under ThreadSanitizer.
TSAN_TESTS := test_core_threads test_core_memory_manager
tsan: deps
	@echo "Configuring the thread-sanitizer build in build/tsan with cmake..."
	@CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQV_SANITIZE=thread >/dev/null
	@cmake --build build/tsan -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/$$t --gtest_brief=1 || exit 1; done

# The benchmarks, built as the release is; their set-up also installs the peer programs.
bench:
	@bash scripts/install-deps.sh bench
	@echo "Configuring the benchmark build in build/bench with cmake (the first time takes a few minutes)..."
	@CC=clang CXX=clang++ cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TEST_SEAMS=OFF -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON >/dev/null
	@cmake --build build/bench -j $(JOBS)
	@echo "Configuring build/bench-seams: traitor-house with the test seams, which the LAN flood benchmark drives..."
	@CC=clang CXX=clang++ cmake -S . -B build/bench-seams -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF >/dev/null
	@cmake --build build/bench-seams -j $(JOBS) --target traitor-house
	@scripts/with-display sh -c 'for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done'

clean:
	rm -rf build
