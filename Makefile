# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD := build
FUZZ_BUILD := $(BUILD)/sanitize
FUZZ_SECONDS ?= 20

.PHONY: deps configure build run test test-page test-sanitize test-fuzz bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja --log-level=WARNING >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	@scripts/run-app.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j2
	@$(MAKE) --no-print-directory test-page
	@$(MAKE) --no-print-directory test-sanitize
	@$(MAKE) --no-print-directory test-fuzz

test-page: deps
	@cd page && npm test --silent

# The C++ tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# fuzz targets, both from one clang build.
$(FUZZ_BUILD)/build.ninja: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja --log-level=WARNING \
	  -DTOVRA_SANITIZE=ON -DTOVRA_FUZZ=ON -DTOVRA_WINDOW=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null

test-sanitize: $(FUZZ_BUILD)/build.ninja
	@cmake --build $(FUZZ_BUILD)
	@cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2

test-fuzz: test-sanitize
	@scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	@scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
