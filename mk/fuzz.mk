# `make fuzz`: every fuzz target for FUZZ_SECONDS seconds (by hand; not part of `make
# test`). Targets are the fuzz/<name>_fuzz.cpp files; each starts from its seed corpus
# fuzz/corpus/<name>/ and keeps what it finds in $(FUZZ_BUILD)/corpus/<name>/. A crash
# or a broken check stops the run with the input in $(FUZZ_BUILD)/crashes/; copy it
# into fuzz/corpus/<name>/ and the replay test keeps it checked from then on.
#
#   make fuzz                         all targets, 60 seconds each
#   make fuzz FUZZ_SECONDS=600        longer
#   make fuzz FUZZ_TARGETS=command_line
#   make fuzz FUZZ_EVERY_CODE=1       the error tables also swept over all 2^32 codes
#                                     first (about ten minutes with the sanitizers)
#
# A target's own libFuzzer options, if any, are in fuzz/<name>.flags.
FUZZ_BUILD := $(call preset_dir,fuzz)
FUZZ_SECONDS ?= 60
FUZZ_EVERY_CODE ?= 0
FUZZ_TARGETS ?= $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp))
# Stop at the first finding; leaks count as findings too.
FUZZ_FLAGS ?= -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -detect_leaks=1

.PHONY: fuzz fuzz-build fuzz-deps

fuzz-deps: deps
	@sh scripts/ensure-packages.sh $(CLANG_PACKAGES)

fuzz-build: fuzz-deps
	@cmake --preset fuzz >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS)) \
	  -- --no-print-directory

# Each target's line "stat::number_of_executed_units" is its count of executions.
fuzz: fuzz-build
	@set -e; for target in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$target $(FUZZ_BUILD)/crashes; \
	  echo "=== fuzz_$$target, $(FUZZ_SECONDS) s"; \
	  IMGDIR_FUZZ_EVERY_CODE=$(FUZZ_EVERY_CODE) \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(FUZZ_BUILD)/fuzz/fuzz_$$target $(FUZZ_FLAGS) $$(cat fuzz/$$target.flags 2>/dev/null) \
	    -artifact_prefix=$(FUZZ_BUILD)/crashes/$$target- \
	    $(FUZZ_BUILD)/corpus/$$target fuzz/corpus/$$target \
	    > $(FUZZ_BUILD)/$$target.log 2>&1 \
	    || { tail -40 $(FUZZ_BUILD)/$$target.log; echo "fuzz_$$target: FAILED"; exit 1; }; \
	  grep -E "stat::number_of_executed_units|stat::peak_rss_mb|error tables:" \
	    $(FUZZ_BUILD)/$$target.log || true; \
	done; echo "fuzz: every target ran $(FUZZ_SECONDS) s without a finding"
