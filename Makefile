# Front door: `make test` and `make run` set up a fresh Debian 12 machine
# (as root), build and then test or start the app.
JOBS        ?= $(shell nproc)
DEBUG_DIR   := build/debug
RELEASE_DIR := build/release
CMAKE_GEN   := -G Ninja
PHASE       := scripts/phase
FUZZ_SECONDS ?= 60

# Let ccache reuse objects across clones of the repository (CI builds in a
# fresh clone): paths below the checkout are hashed relative to it.
export CCACHE_BASEDIR  := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all app-deps deps web test run serve debug release e2e-programs fuzz clean

all: release

# What building the app needs: the Debian packages and the npm workspace.
app-deps:
	@$(PHASE) deps bash scripts/install-deps
	@if [ -f package-lock.json ]; then $(PHASE) web-deps bash scripts/web-deps; fi

# tests/fit-sdk holds the FIT SDK our FIT decoder is cross-checked against:
# test-only, never shipped.
deps: app-deps
	@if [ -f tests/fit-sdk/package-lock.json ]; then $(PHASE) fit-sdk-deps bash scripts/web-deps tests/fit-sdk; fi

# The front end is built before the native code because the executable embeds
# it; scripts/web-build skips the build when none of its inputs changed.
web: app-deps
	@if [ -f web/package.json ]; then $(PHASE) web-build bash scripts/web-build; fi

# Configures build folder $(1) with the options $(2) when it is new or was
# configured with other options; a configured folder re-runs CMake by itself
# when a CMake file changes. Other options start from an empty cache: CMake
# drops the cache itself when the compiler changes, and then forgets the
# options given with the change.
configure = opts='$(CMAKE_GEN) $(2)'; \
  if [ ! -f $(1)/build.ninja ] || [ "$$(cat $(1)/qv-configured 2>/dev/null)" != "$$opts" ]; then \
    rm -f $(1)/CMakeCache.txt && cmake -S . -B $(1) $$opts && echo "$$opts" >$(1)/qv-configured; fi

# The sanitizer build of the unit tests and fuzz targets, compiled by clang,
# whose libFuzzer drives the fuzz targets, with the core's layers as shared
# libraries so that its 40 or so programs do not each copy the core. Its
# command-line, web and end-to-end tests start the optimised programs of
# $(RELEASE_DIR); the benchmarks are built there too, where their figures mean
# something.
DEBUG_OPTIONS := -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DQV_SHARED_LAYERS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQV_RUNNER_DIR=$(CURDIR)/$(RELEASE_DIR)
.PHONY: debug-configure test-runner test-sanitized
debug-configure: web deps
	@$(call configure,$(DEBUG_DIR),$(DEBUG_OPTIONS))
debug: debug-configure
	@$(PHASE) native-debug cmake --build $(DEBUG_DIR) -j $(JOBS)

# Warnings are errors in the sanitizer build that `make test` runs; the
# optimised build that `make run` starts must not fail on GCC 12's known
# false positives at -O3 (-Wrestrict, -Wmaybe-uninitialized in std headers).
RELEASE_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_WERROR=OFF
release: web
	@$(call configure,$(RELEASE_DIR),$(RELEASE_OPTIONS))
	@$(PHASE) native-release cmake --build $(RELEASE_DIR) -j $(JOBS)

# The optimised build with the test programs the end-to-end suite drives.
e2e-programs: release
	@if grep -q '^QV_BUILD_SHELL:BOOL=ON' $(RELEASE_DIR)/CMakeCache.txt; then \
	  $(PHASE) native-e2e cmake --build $(RELEASE_DIR) -j $(JOBS) --target quorvane-e2e qv-ble-probe; fi

# The tests labelled "runner" start only the optimised programs (or none of
# ours), so they run while the sanitizer build compiles, which gives way to
# them: on two cores the browser and service suites are no longer queued
# behind the longest compile of the run. Only the compiles ccache has to run
# give way: it starts them through `nice` (priority lowered by 10; ccache
# takes a bare program name there). Its cache hits and the links do not, so
# with a warm cache the build is done in seconds instead of waiting minutes
# for a free core while the tests that need it wait. The rest run once it
# is built. -k lets both halves finish and report when one fails.
test: e2e-programs debug-configure
	@$(MAKE) --no-print-directory -k -j2 --output-sync=line test-runner test-sanitized
test-runner:
	@$(PHASE) tests-runner sh -c 'cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS) -L runner'
test-sanitized:
	@CCACHE_PREFIX=nice CCACHE_PREFIX_CPP=nice $(PHASE) native-debug cmake --build $(DEBUG_DIR) -j $(JOBS)
	@$(PHASE) tests-sanitized sh -c 'cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS) -LE runner'

# Long fuzzing, for runs by hand: every target for FUZZ_SECONDS each, built
# with clang so that libFuzzer's coverage feedback sees the whole core, then
# a table of executions, coverage and findings per target.
FUZZ_DIR := build/fuzz
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
	  -DQV_FUZZ=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_SHELL=OFF
	@$(PHASE) native-fuzz cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	bash scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

# The desktop app against an account service started for it on a free
# loopback port (scripts/run-app); the service stops when the app exits.
# Only the app and the engine program the service runs are built (the
# release folder's benchmarks and test programs wait for `make release` and
# `make test`), and each step whose inputs did not change is skipped, so a
# second run starts at once. Its phases print only when they took time, and
# on a terminal the native build shows its progress on one line meanwhile
# (scripts/build-progress).
# On a fresh clone the npm install (with the SQLite driver's compile) and the
# front-end build run beside the native build of everything but the app's
# start-up code and the embedded front end, which are built once web/dist is
# there: the core does not wait for the front end.
run: export QV_PHASE_QUIET := 1
run:
	@$(PHASE) deps bash scripts/install-deps
	@$(MAKE) --no-print-directory -j2 --output-sync=line run-front-end run-core
	@$(PHASE) native-app bash scripts/build-progress "native build (app)" \
	  cmake --build $(RELEASE_DIR) -j $(JOBS) --target quorvane qv-invoke
	@bash scripts/run-app

.PHONY: run-front-end run-core
run-front-end:
	@if [ -f package-lock.json ]; then $(PHASE) web-deps bash scripts/web-deps; fi
	@if [ -f web/package.json ]; then $(PHASE) web-build bash scripts/web-build; fi

# CMake's configure output is kept in the folder's log, not shown. The
# embedded front end is picked when the bundle is made (by native-app, once
# web/dist is there), so the front end appearing meanwhile does not re-run
# CMake.
run-core:
	@mkdir -p $(RELEASE_DIR)
	@$(call configure,$(RELEASE_DIR),$(RELEASE_OPTIONS)) >$(RELEASE_DIR)/qv-configure.log 2>&1 \
	  || { cat $(RELEASE_DIR)/qv-configure.log >&2; exit 1; }
	@$(PHASE) native-core bash scripts/build-progress "native build" \
	  cmake --build $(RELEASE_DIR) -j $(JOBS) --target qv-invoke quorvane_shell make_asset_bundle

# The account service alone, serving web/dist at "/" for a browser on the
# same origin. QV_PORT (default 8787) and the other settings of
# server/README.md apply.
serve: release
	QV_STATIC_DIR=$(CURDIR)/web/dist QV_INVOKE=$${QV_INVOKE:-$(CURDIR)/$(RELEASE_DIR)/qv-invoke} \
	  node --import tsx server/src/main.ts

clean:
	rm -rf build
