# The two set-up commands: `make run` (install what is missing, build, install the
# plug-ins for this user and run the main job) and `make test` (the whole suite).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
# What the test command runs under sanitizers (scripts/sanitized-tests.sh), and
# how long each fuzz target runs there and in `make fuzz`.
TEST_SANITIZERS ?= all
TEST_FUZZ_SECONDS ?= 20
FUZZ_SECONDS ?= 600

.PHONY: run test sanitize fuzz deps test-deps configure build install uninstall package clean screenshots

run: deps build install
	@scripts/main-job.sh "$(BUILD_DIR)"

test: test-deps configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS)
	cd "$(BUILD_DIR)" && ctest --output-on-failure -j$(JOBS) --timeout 900
	@scripts/sanitized-tests.sh "$(BUILD_DIR)" $(JOBS) $(TEST_SANITIZERS) $(TEST_FUZZ_SECONDS)

# The sanitized tests on their own, and the fuzz targets for longer.
sanitize: test-deps
	@scripts/sanitized-tests.sh "$(BUILD_DIR)" $(JOBS) all $(TEST_FUZZ_SECONDS)

fuzz: test-deps
	@scripts/sanitized-tests.sh "$(BUILD_DIR)" $(JOBS) fuzz $(FUZZ_SECONDS) 0

deps:
	@scripts/install-deps.sh

test-deps:
	@scripts/install-deps.sh --test

configure:
	cmake -S . -B "$(BUILD_DIR)" $(CMAKE_FLAGS)

build: configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target OrvellaLumen_VST3 OrvellaLumen_LV2 OrvellaLumen_Standalone orvella-render orvella-render-man

install:
	@scripts/install-plugins.sh "$(BUILD_DIR)"

# The README's pictures of the editor, painted by the picture program.
screenshots: test-deps configure
	@scripts/make-screenshots.sh "$(BUILD_DIR)"

uninstall:
	@scripts/uninstall-plugins.sh

# The Debian package build/orvella-lumen_<version>_amd64.deb, from the built tree.
package: build
	cd "$(BUILD_DIR)" && cpack -G DEB

clean:
	rm -rf "$(BUILD_DIR)"
