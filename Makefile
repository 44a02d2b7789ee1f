# Palisor: `make run` builds and starts the service; `make test` runs every test layer.
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-asan
PALISOR_WERROR ?= $(if $(CI),ON,OFF)

.PHONY: run build deps test-deps test-build test test-unit test-api test-system test-browser clean
.PHONY: tsan-build test-tsan fuzz-build fuzz bench stress

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPALISOR_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target palisor

run: build
	./$(BUILD)/palisor

test-deps:
	@scripts/install-deps --test

# Tests run against an AddressSanitizer + UndefinedBehaviorSanitizer build.
test-build: test-deps
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPALISOR_SANITIZE=ON -DPALISOR_WERROR=$(PALISOR_WERROR) >/dev/null
	@cmake --build $(TEST_BUILD) -j$(JOBS)

test-unit: test-build
	cd $(TEST_BUILD) && ctest --output-on-failure -j$(JOBS)

test-api: test-build
	PALISOR_BIN=$(CURDIR)/$(TEST_BUILD)/palisor node --test --test-concurrency=2 tests/api/

test-system: test-build
	PALISOR_BIN=$(CURDIR)/$(TEST_BUILD)/palisor node --test --test-concurrency=1 tests/system/

test-browser: test-build
	PALISOR_BIN=$(CURDIR)/$(TEST_BUILD)/palisor node --test --test-concurrency=1 tests/browser/

test: test-unit test-api test-system test-browser

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

# ThreadSanitizer: the api and system layers against a TSan binary. Any report fails the run
# (the reports go to files that are checked afterwards, so a report from a server that a test
# killed still counts). `setarch -R` keeps TSan's fixed memory layout working on kernels with
# many random mmap bits. Warnings are not errors here: GCC's flow warnings (-Wrestrict) give false
# alarms on instrumented code; the plain build keeps them as errors.
TSAN_BUILD ?= build-tsan
TSAN_LOGS = $(CURDIR)/$(TSAN_BUILD)/tsan-reports

tsan-build: test-deps
	@scripts/install-bench-deps tsan
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALISOR_TSAN=ON -DPALISOR_TESTS=OFF -DPALISOR_WERROR=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j$(JOBS) --target palisor
	@printf '#!/bin/sh\nexec setarch -R "%s" "$$@"\n' "$(CURDIR)/$(TSAN_BUILD)/palisor" >$(TSAN_BUILD)/palisor-tsan
	@chmod +x $(TSAN_BUILD)/palisor-tsan

test-tsan: tsan-build
	@rm -rf $(TSAN_LOGS) && mkdir -p $(TSAN_LOGS)
	PALISOR_BIN=$(CURDIR)/$(TSAN_BUILD)/palisor-tsan TSAN_OPTIONS="log_path=$(TSAN_LOGS)/report second_deadlock_stack=1" \
	  node --test --test-concurrency=2 tests/api/ tests/stress/concurrency.test.mjs
	PALISOR_BIN=$(CURDIR)/$(TSAN_BUILD)/palisor-tsan TSAN_OPTIONS="log_path=$(TSAN_LOGS)/report second_deadlock_stack=1" \
	  node --test --test-concurrency=1 tests/system/
	@if ls $(TSAN_LOGS)/report* >/dev/null 2>&1; then cat $(TSAN_LOGS)/report*; echo "ThreadSanitizer reported the above" >&2; exit 1; fi
	@echo "ThreadSanitizer: no reports"

# libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer), FUZZ_SECONDS each.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 2

fuzz-build:
	@scripts/install-bench-deps fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALISOR_FUZZ=ON -DPALISOR_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzzers

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TARGETS)

# Benchmarks: a Release build against nginx, the raw iptables and Chromium; one table on
# standard output and in bench/results.md.
bench: build
	@scripts/install-bench-deps bench
	bench/run.sh $(CURDIR)/$(BUILD)/palisor

# Load and fault tests against the sanitizer build, bounded in time and count.
stress: test-build
	@scripts/install-bench-deps stress
	PALISOR_BIN=$(CURDIR)/$(TEST_BUILD)/palisor node --test --test-concurrency=1 --test-timeout=900000 tests/stress/
