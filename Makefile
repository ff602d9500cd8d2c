# Tidewell: every target installs what is missing first (scripts/install-deps).
BUILD   ?= build
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
WERROR  := $(if $(filter true,$(CI)),ON,OFF)

.PHONY: deps configure build test test-unit test-ui test-e2e run demo bench clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DFERRANT_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@$(MAKE) --no-print-directory test-unit test-ui test-e2e

test-unit:
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-ui:
	@if [ -f tests/ui/run ]; then bash tests/ui/run; else echo "page tests: none yet"; fi

test-e2e:
	@if [ -f tests/shell/run ]; then bash tests/shell/run $(BUILD); else echo "desktop end-to-end tests: none yet"; fi

run: build
	@if [ -x $(BUILD)/ferrant ]; then $(BUILD)/ferrant; else echo "make run: the desktop app is not yet available"; fi

demo: build
	@if [ -f scripts/demo ]; then bash scripts/demo $(BUILD); else echo "make demo: not yet available"; fi

bench: build
	@if [ -x $(BUILD)/ferrant_bench ]; then $(BUILD)/ferrant_bench; else echo "no benchmarks built"; fi

clean:
	@rm -rf $(BUILD)
