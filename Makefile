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

.PHONY: all deps web test run debug release e2e-programs fuzz clean

all: release

# tests/fit-sdk holds the FIT SDK our FIT decoder is cross-checked against:
# test-only, never shipped.
deps:
	@$(PHASE) deps bash scripts/install-deps
	@if [ -f web/package-lock.json ]; then $(PHASE) web-deps bash scripts/web-deps; fi
	@if [ -f tests/fit-sdk/package-lock.json ]; then $(PHASE) fit-sdk-deps bash scripts/web-deps tests/fit-sdk; fi

# The front end is built before the native code because the executable embeds it.
web: deps
	@if [ -f web/package.json ]; then $(PHASE) web-build npm --prefix web run build; fi

# The sanitizer build of the unit tests and fuzz targets. Its command-line,
# web and end-to-end tests start the optimised programs of $(RELEASE_DIR).
debug: web
	cmake -S . -B $(DEBUG_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
	  -DQV_RUNNER_DIR=$(CURDIR)/$(RELEASE_DIR)
	@$(PHASE) native-debug cmake --build $(DEBUG_DIR) -j $(JOBS)

# Warnings are errors in the sanitizer build that `make test` runs; the
# optimised build that `make run` starts must not fail on GCC 12's known
# false positives at -O3 (-Wrestrict, -Wmaybe-uninitialized in std headers).
release: web
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_WERROR=OFF
	@$(PHASE) native-release cmake --build $(RELEASE_DIR) -j $(JOBS)

# The optimised build with the test programs the end-to-end suite drives.
e2e-programs: release
	@if grep -q '^QV_BUILD_SHELL:BOOL=ON' $(RELEASE_DIR)/CMakeCache.txt; then \
	  $(PHASE) native-e2e cmake --build $(RELEASE_DIR) -j $(JOBS) --target quorvane-e2e qv-ble-probe; fi

test: e2e-programs debug
	@$(PHASE) tests sh -c 'cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS)'

# Long fuzzing, for runs by hand: every target for FUZZ_SECONDS each.
fuzz: debug
	bash scripts/fuzz $(DEBUG_DIR) $(FUZZ_SECONDS)

run: release
	@if [ -x $(RELEASE_DIR)/quorvane ]; then exec $(RELEASE_DIR)/quorvane; \
	else echo "the desktop app is not part of this build yet; try $(RELEASE_DIR)/qv-invoke" >&2; exit 1; fi

clean:
	rm -rf build
