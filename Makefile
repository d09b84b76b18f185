# Front door: `make test` and `make run` set up a fresh Debian 12 machine
# (as root), build and then test or start the app.
JOBS        ?= $(shell nproc)
DEBUG_DIR   := build/debug
RELEASE_DIR := build/release
CMAKE_GEN   := -G Ninja

# Let ccache reuse objects across clones of the repository (CI builds in a
# fresh clone): paths below the checkout are hashed relative to it.
export CCACHE_BASEDIR  := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps web test run debug release clean

all: release

deps:
	bash scripts/install-deps
	@if [ -f web/package-lock.json ]; then bash scripts/web-deps; fi

# The front end is built before the native code because the executable embeds it.
web: deps
	@if [ -f web/package.json ]; then npm --prefix web run build; fi

debug: web
	cmake -S . -B $(DEBUG_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON
	cmake --build $(DEBUG_DIR) -j $(JOBS)

# Warnings are errors in the sanitizer build that `make test` runs; the
# optimised build that `make run` starts must not fail on GCC 12's known
# false positives at -O3 (-Wrestrict, -Wmaybe-uninitialized in std headers).
release: web
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_WERROR=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

test: debug
	cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS)

run: release
	@if [ -x $(RELEASE_DIR)/quorvane ]; then exec $(RELEASE_DIR)/quorvane; \
	else echo "the desktop app is not part of this build yet; try $(RELEASE_DIR)/qv-invoke" >&2; exit 1; fi

clean:
	rm -rf build
