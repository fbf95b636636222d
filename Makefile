# Veltrane: the two commands of the README, wrapped round CMake.
#   make demo   builds, then plays the bundled demo match and writes its pictures under out/
#   make test   builds and runs every test
BUILD    ?= build
JOBS     ?= 2
MAKEFLAGS += --no-print-directory
CMAKE_FLAGS ?=

.PHONY: all demo test build build-demo configure deps test-deps clean

# Further builds and their checks (Windows, sanitizers, fuzzing, benchmarks) add their
# targets here and name the ones `make test` runs in TEST_EXTRA.
.DEFAULT_GOAL := all
TEST_EXTRA :=
-include mk/*.mk

all: build

deps:
	@scripts/deps.sh build sim

configure: deps
	@cmake -S . -B $(BUILD) -G "Unix Makefiles" -DVELTRANE_WERROR=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# The demo needs only the plugin library and the simulator (which builds the plugin too).
build-demo: configure
	@cmake --build $(BUILD) -j$(JOBS) --target veltrane-sim

demo: build-demo
	@scripts/demo.sh $(BUILD)

test-deps:
	@scripts/deps.sh checks browser

# The further checks run one after the other in one make, which stops at the first that
# fails: what several of them need (the fuzz build, the Windows configuration) is made once,
# and the main build, made just above, is not configured and walked through again.
test: build test-deps
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	@$(if $(TEST_EXTRA),$(MAKE) --no-print-directory -o configure -o build -o build-demo $(TEST_EXTRA))

clean:
	rm -rf $(BUILD) out
