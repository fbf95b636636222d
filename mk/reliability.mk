# Reliability and performance: the test suite under AddressSanitizer and UBSan, the
# host-action fuzzer, the lifecycle soak and the frame benchmarks. Each has a build
# directory of its own beside the main one.
#
#   make sanitize-test   unit tests and a short soak under ASan + UBSan     (part of make test)
#   make fuzz-smoke      seeds and regressions replayed, then a short fuzz  (part of make test)
#   make fuzz            the fuzzer for FUZZ_SECONDS in FUZZ_JOBS processes, keeping its corpus
#   make soak            SOAK_CYCLES lives of the plugin: memory growth, then LeakSanitizer
#   make bench           frame benchmarks with their targets
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
BENCH_BUILD ?= build-bench
FUZZ_SECONDS       ?= 600
FUZZ_JOBS          ?= 1
FUZZ_SMOKE_SECONDS ?= 20
SOAK_CYCLES        ?= 10000

# Any report ends the run with a failure: no recovery, leaks checked at exit.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

FUZZER     = $(FUZZ_BUILD)/bin/veltrane_fuzz_host_actions
FUZZ_SEEDS = $(FUZZ_BUILD)/seeds

.PHONY: sanitize-test fuzz-smoke fuzz soak bench asan-build fuzz-build

TEST_EXTRA += sanitize-test fuzz-smoke

# --- Sanitizers ---------------------------------------------------------------------------
# The unit tests and the soak only: the simulator has its own checks, and leaving it out
# keeps this build short.
asan-build:
	@scripts/deps.sh build
	@cmake -S . -B $(ASAN_BUILD) -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_SIM=OFF \
		-DVELTRANE_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS) --target veltrane_tests veltrane_soak Veltrane

sanitize-test: asan-build
	@echo "== unit tests under ASan + UBSan"
	@$(SANITIZER_ENV) $(ASAN_BUILD)/bin/veltrane_tests --gtest_brief=1
	@echo "== short lifecycle soak under ASan + UBSan"
	@$(SANITIZER_ENV) $(ASAN_BUILD)/bin/veltrane_soak $(ASAN_BUILD)/bin/libVeltrane.so --cycles 500 --reference-cycle 100

# --- Fuzzing ------------------------------------------------------------------------------
fuzz-build:
	@scripts/deps.sh build sim fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVELTRANE_FUZZ=ON -DVELTRANE_TESTS=OFF -DVELTRANE_SIM=OFF -DVELTRANE_SANITIZE=address,undefined >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target veltrane_fuzz_host_actions veltrane_fuzz_seeds
	@rm -rf $(FUZZ_SEEDS)
	@$(FUZZ_BUILD)/bin/veltrane_fuzz_seeds $(FUZZ_SEEDS) $(wildcard scenarios/*.json)

# Every seed and every input that once failed must pass, then a short run from the seeds
# in a scratch corpus.
fuzz-smoke: fuzz-build
	@echo "== fuzz: seeds and regressions"
	@$(SANITIZER_ENV) $(FUZZER) -runs=0 $(FUZZ_SEEDS) fuzz/regressions 2>&1 | tail -1
	@echo "== fuzz: $(FUZZ_SMOKE_SECONDS) s smoke run"
	@rm -rf $(FUZZ_BUILD)/smoke
	@fuzz/run_campaign.sh $(FUZZER) $(FUZZ_BUILD)/smoke/corpus $(FUZZ_BUILD)/smoke/artifacts $(FUZZ_SMOKE_SECONDS) \
		$(FUZZ_SEEDS) fuzz/regressions

# The long run keeps its corpus between runs; a fault leaves its input under artifacts/.
fuzz: fuzz-build
	@FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run_campaign.sh $(FUZZER) $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/artifacts $(FUZZ_SECONDS) \
		$(FUZZ_SEEDS) fuzz/regressions

# --- Soak ---------------------------------------------------------------------------------
# Memory growth is judged in the plain build (the sanitizer's own caches grow with use);
# leaks and use after release in the sanitizer build.
soak: build asan-build
	@echo "== lifecycle soak, $(SOAK_CYCLES) cycles"
	@$(BUILD)/bin/veltrane_soak $(BUILD)/bin/libVeltrane.so --cycles $(SOAK_CYCLES) --reference-cycle 1000
	@echo "== lifecycle soak under ASan + UBSan, $(SOAK_CYCLES) cycles"
	@$(SANITIZER_ENV) $(ASAN_BUILD)/bin/veltrane_soak $(ASAN_BUILD)/bin/libVeltrane.so --cycles $(SOAK_CYCLES) \
		--reference-cycle 1000

# --- Benchmarks ---------------------------------------------------------------------------
bench:
	@scripts/deps.sh build
	@cmake -S . -B $(BENCH_BUILD) -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DVELTRANE_BENCH=ON \
		-DVELTRANE_TESTS=OFF -DVELTRANE_SIM=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j$(JOBS) --target veltrane_bench
	@$(BENCH_BUILD)/bin/veltrane_bench --benchmark_min_time=1
