# Palisor: `make run` builds and starts the service; `make test` runs every test layer.
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-asan
PALISOR_WERROR ?= $(if $(CI),ON,OFF)

.PHONY: run build deps test-deps test-build test test-unit test-api test-system test-browser clean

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
	rm -rf $(BUILD) $(TEST_BUILD)
