# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD := build
FUZZ_BUILD := $(BUILD)/sanitize
# Per fuzz target, two targets at a time. `make test` runs a short smoke round from the seeds
# (they replay in seconds), so a developer can run it many times a day; `make fuzz`, which CI
# runs after `make test`, goes on for three minutes a target, where new edges still turned up.
FUZZ_SMOKE_SECONDS ?= 20
FUZZ_SECONDS ?= 180

.PHONY: deps configure build run test test-window test-page sanitize-build test-sanitize test-fuzz fuzz stress bench clean current-engine

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja --log-level=WARNING >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	@scripts/run-app.sh $(BUILD)

test: build current-engine
	@cd $(BUILD) && ctest --output-on-failure -j2
	@$(MAKE) --no-print-directory test-page
	@$(MAKE) --no-print-directory test-sanitize
	@$(MAKE) --no-print-directory test-fuzz

# The window suites alone (CTest's `window` and `e2e` labels), for runs under load or in another
# release's root: `scripts/test-in-root.sh trixie test-window`. CTEST_ARGS narrows or repeats
# them, for example CTEST_ARGS='-R window.e2e.orca --repeat until-fail:5'.
CTEST_ARGS ?=
test-window: build current-engine
	@cd $(BUILD) && ctest --output-on-failure -j2 -L "window|e2e" $(CTEST_ARGS)

# The current yt-dlp from Debian unstable, which the real-tools tests and the benchmarks run as
# well as Debian 12's: fetched once into the build folder, shared with the sanitizer build.
current-engine: deps
	@scripts/fetch-current-engine.sh $(BUILD) $(FUZZ_BUILD)
test-sanitize bench: current-engine

test-page: deps
	@cd page && npm test --silent

# The C++ tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# fuzz targets, both from one clang build.
$(FUZZ_BUILD)/build.ninja: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja --log-level=WARNING \
	  -DTOVRA_SANITIZE=ON -DTOVRA_FUZZ=ON -DTOVRA_WINDOW=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null

sanitize-build: $(FUZZ_BUILD)/build.ninja
	@cmake --build $(FUZZ_BUILD)

test-sanitize: sanitize-build
	@cd $(FUZZ_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2

# The fuzz targets need the sanitizer build, not its tests: `make test` has run those already.
test-fuzz: sanitize-build
	@scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS)

fuzz: sanitize-build
	@scripts/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Download→cancel rounds against the sanitizer build's headless host, with the scripted and the
# real yt-dlp; long, so not part of `make test`. Fewer rounds: make stress STRESS_ROUNDS=100
STRESS_ROUNDS ?= 1000
STRESS_REAL_ROUNDS ?= 50

stress: $(FUZZ_BUILD)/build.ninja
	@cmake --build $(FUZZ_BUILD) --target tovra-headless
	@scripts/stress-cancel.py $(FUZZ_BUILD) --fake-rounds $(STRESS_ROUNDS) --real-rounds $(STRESS_REAL_ROUNDS)

bench: build
	@scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# The Debian packages, build/packages/<suite>/tovra_<version>_<arch>.deb: `make packages` builds
# one for each supported release inside a clean root of it (as root; scripts/build-packages.sh),
# `make package` the one for the release this machine runs, on this machine. `make package-test`
# checks each of `make packages`' in a clean root of its release (as root: lintian, install, run,
# purge; scripts/package-test.sh).
RELEASES ?= bookworm trixie
.PHONY: package packages package-test
package: deps
	@scripts/build-packages.sh --here
packages: deps
	@scripts/build-packages.sh $(RELEASES)
package-test: packages
	@scripts/package-test.sh $(RELEASES)
