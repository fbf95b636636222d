# Reliability and performance: the test suite under AddressSanitizer and UBSan, the
# host-action fuzzer, the lifecycle soak and the frame benchmarks. Each has a build
# directory of its own beside the main one.
#
#   make sanitize-test   unit tests, a short soak and veltrane-sim under ASan + UBSan (part of make test)
#   make fuzz-smoke      seeds and regressions replayed, then a short fuzz  (part of make test)
#   make fuzz            the fuzzer for FUZZ_SECONDS in FUZZ_JOBS processes, keeping its corpus
#   make fuzz-sim-smoke  the scenario fuzzer from its seeds, briefly         (part of make test)
#   make fuzz-sim        the scenario fuzzer for FUZZ_SECONDS, keeping its corpus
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
SCENARIO_FUZZER = $(FUZZ_BUILD)/bin/veltrane_fuzz_scenario
SCENARIO_SEEDS  = $(FUZZ_BUILD)/scenario-seeds
# Scenario files are text of a few hundred bytes to a few kilobytes.
SCENARIO_FUZZ_FLAGS = -max_len=4096 -dict=fuzz/scenario.dict

# The simulator's tables of bad inputs, errors and failing outputs, and of outputs put in
# place or refused whole.
SIM_TABLES = *BadScenario*:*BadPlugin*:*FailingOutput*:*CommandLine*
SIM_TABLES := $(SIM_TABLES):*EarlierFilesStay*:*FailedCall*:*KilledRun*:*OptionWithoutItsValue*
SIM_TABLES := $(SIM_TABLES):*TraceInsteadOfAPicture*:*TraceOverTheProgram*:*NoRawControlCharacters*

# Canvases at the smallest a scenario allows, one pixel wide, high or both: every picture,
# the sheet and the animation scaled down to nothing and back.
SIM_THIN_CANVASES = 1x1 1x300 300x1 1x16384

# cairo's font selection leaves fontconfig's caches allocated at exit, by design.
SIM_SANITIZER_ENV = $(SANITIZER_ENV) LSAN_OPTIONS=suppressions=$(CURDIR)/mk/lsan-fontconfig.supp:print_suppressions=0

.PHONY: sanitize-test fuzz-smoke fuzz soak bench asan-build fuzz-build fuzz-sim-smoke fuzz-sim

TEST_EXTRA += sanitize-test fuzz-smoke fuzz-sim-smoke

# --- Sanitizers ---------------------------------------------------------------------------
# The unit tests, the soak and the simulator program. The simulator's own tests run in the
# main build; here its bad-input tables run again against the sanitized program.
asan-build:
	@scripts/deps.sh build sim
	@cmake -S . -B $(ASAN_BUILD) -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVELTRANE_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS) --target veltrane_tests veltrane_soak Veltrane veltrane-sim

sanitize-test: asan-build build
	@echo "== unit tests under ASan + UBSan"
	@$(SANITIZER_ENV) $(ASAN_BUILD)/bin/veltrane_tests --gtest_brief=1
	@echo "== short lifecycle soak under ASan + UBSan"
	@$(SANITIZER_ENV) $(ASAN_BUILD)/bin/veltrane_soak $(ASAN_BUILD)/bin/libVeltrane.so --cycles 500 --reference-cycle 100
	@echo "== veltrane-sim under ASan + UBSan: every bundled scenario with trace and pictures"
	@rm -rf $(ASAN_BUILD)/sim-check && mkdir -p $(ASAN_BUILD)/sim-check
	@for s in scenarios/*.json; do \
		n=$$(basename $$s .json); \
		$(SIM_SANITIZER_ENV) $(ASAN_BUILD)/bin/veltrane-sim --trace $(ASAN_BUILD)/sim-check/$$n.jsonl \
			--out $(ASAN_BUILD)/sim-check/$$n $$s >/dev/null 2>$(ASAN_BUILD)/sim-check/$$n.err \
			|| { cat $(ASAN_BUILD)/sim-check/$$n.err; echo "veltrane-sim failed on $$s"; exit 1; }; \
	done
	@echo "== veltrane-sim under ASan + UBSan: canvases one pixel wide or high"
	@for c in $(SIM_THIN_CANVASES); do \
		w=$${c%x*}; h=$${c#*x}; f=$(ASAN_BUILD)/sim-check/canvas-$$c.json; \
		printf '{"duration": 1, "fps": 10, "canvas": [%s, %s], "capture": {"every": 3}}' $$w $$h >$$f; \
		$(SIM_SANITIZER_ENV) $(ASAN_BUILD)/bin/veltrane-sim --trace $(ASAN_BUILD)/sim-check/canvas-$$c.jsonl \
			--out $(ASAN_BUILD)/sim-check/canvas-$$c $$f >/dev/null 2>$(ASAN_BUILD)/sim-check/canvas-$$c.err \
			|| { cat $(ASAN_BUILD)/sim-check/canvas-$$c.err; echo "veltrane-sim failed on a $$c canvas"; exit 1; }; \
	done
	@echo "== veltrane-sim under ASan + UBSan: the bad-input tables"
	@$(SIM_SANITIZER_ENV) VELTRANE_SIM_UNDER_TEST=$(CURDIR)/$(ASAN_BUILD)/bin/veltrane-sim \
		$(BUILD)/bin/veltrane_sim_tests --gtest_brief=1 --gtest_filter='$(SIM_TABLES)'

# --- Fuzzing ------------------------------------------------------------------------------
fuzz-build:
	@scripts/deps.sh build sim fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVELTRANE_FUZZ=ON -DVELTRANE_TESTS=OFF -DVELTRANE_SIM=ON -DVELTRANE_SANITIZE=address,undefined >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target veltrane_fuzz_host_actions veltrane_fuzz_seeds veltrane_fuzz_scenario
	@rm -rf $(FUZZ_SEEDS) $(SCENARIO_SEEDS)
	@$(FUZZ_BUILD)/bin/veltrane_fuzz_seeds $(FUZZ_SEEDS) $(wildcard scenarios/*.json)
	@mkdir -p $(SCENARIO_SEEDS) && cp scenarios/*.json sim/tests/fixtures/*.json fuzz/scenario-inputs/* $(SCENARIO_SEEDS)/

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

# The scenario fuzzer: every seed (the bundled scenarios and inputs that once crashed or
# passed for good) must pass, then a short run in a scratch corpus.
fuzz-sim-smoke: fuzz-build
	@echo "== scenario fuzz: seeds"
	@$(SANITIZER_ENV) $(SCENARIO_FUZZER) -runs=0 $(SCENARIO_FUZZ_FLAGS) $(SCENARIO_SEEDS) 2>&1 | tail -1
	@echo "== scenario fuzz: $(FUZZ_SMOKE_SECONDS) s smoke run"
	@rm -rf $(FUZZ_BUILD)/scenario-smoke
	@fuzz/run_campaign.sh $(SCENARIO_FUZZER) $(FUZZ_BUILD)/scenario-smoke/corpus $(FUZZ_BUILD)/scenario-smoke/artifacts \
		$(FUZZ_SMOKE_SECONDS) $(SCENARIO_SEEDS) -- $(SCENARIO_FUZZ_FLAGS)

fuzz-sim: fuzz-build
	@FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run_campaign.sh $(SCENARIO_FUZZER) $(FUZZ_BUILD)/scenario-corpus \
		$(FUZZ_BUILD)/scenario-artifacts $(FUZZ_SECONDS) $(SCENARIO_SEEDS) -- $(SCENARIO_FUZZ_FLAGS)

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
