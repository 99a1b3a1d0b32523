# `make check-under-load`: `make check` LOAD_RUNS times in a row (10 unless told) beside
# a processor load of LOAD_WORKERS busy workers (twice the core count unless told), by
# hand; not part of `make test`. stress-ng makes the load; the script starts it and
# stops it by its own process id (scripts/check-under-load.sh). Each run's output is
# kept in $(BUILD)/check-under-load/run-N.log.
#
#   make check-under-load JOBS=4 LOAD_RUNS=3
LOAD_RUNS ?= 10
LOAD_WORKERS ?= $(shell echo $$((2 * $$(nproc))))

.PHONY: check-under-load

check-under-load: build
	@sh scripts/ensure-packages.sh stress-ng
	@sh scripts/check-under-load.sh $(LOAD_RUNS) $(LOAD_WORKERS) $(BUILD)/check-under-load \
	  JOBS=$(JOBS)
