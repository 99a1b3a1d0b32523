# The two commands: `make run` and `make test`.
BUILD ?= build
IMAGE ?= examples/sample.img
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

BUILD_PACKAGES = cmake make g++ libgtest-dev libgmock-dev
TEST_PACKAGES = util-linux tmux

.PHONY: all build run test deps test-deps clean

# Further suites (the Windows build, ...) add their targets to EXTRA_TEST_TARGETS.
EXTRA_TEST_TARGETS =
-include mk/*.mk

all: build

deps:
	@sh scripts/ensure-packages.sh $(BUILD_PACKAGES)

test-deps: deps
	@sh scripts/ensure-packages.sh $(TEST_PACKAGES)

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) -- --no-print-directory

# Runs the tool on IMAGE in $(BUILD)/run, where it writes log.txt, then shows the listing.
run: build
	@mkdir -p $(BUILD)/run
	@image="$$(realpath "$(IMAGE)")" && cd $(BUILD)/run && ../imgdir "$$image"; \
	status=$$?; echo "exit status $$status"; \
	echo "--- $(BUILD)/run/log.txt ---"; tr -d '\r' < log.txt | cat -v; exit $$status

test: test-deps build $(EXTRA_TEST_TARGETS)
	@cd $(BUILD) && ctest -j$(JOBS) --output-on-failure --timeout 300

clean:
	rm -rf $(BUILD)
