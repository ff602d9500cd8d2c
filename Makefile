# Tidewell: every target installs what is missing first (scripts/install-deps).
BUILD   ?= build
JOBS    ?= $(shell nproc)
PREFIX  ?= /usr/local
WERROR  := $(if $(filter true,$(CI)),ON,OFF)

.PHONY: deps configure build test test-unit test-sanitize test-ui test-e2e test-windows run demo bench fuzz install uninstall release clean

# CI also runs the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# concurrent ones (and the account service over HTTP, whose workers share one database) under
# ThreadSanitizer. Debian's cpp-httplib (the tests' loopback servers) is a shared library built
# without ThreadSanitizer, which cannot see that library's own ordering between its worker
# threads; reports from inside it are suppressed, our code stays checked. The same holds for
# OpenSSL under libcurl: TLS sessions shared between clients are freed when an atomic reference
# count, which ThreadSanitizer cannot see in the uninstrumented library, reaches zero.
# Fontconfig (under cairo, which writes the login code beneath the account service's QR image)
# keeps its font cache until the process ends; LeakSanitizer's report of that cache is suppressed.
SANITIZE ?= $(if $(filter true,$(CI)),yes,no)
# -O1 with line tables only: half the compile time of -O2 -g under the sanitizers (a 2-core CI
# machine builds both trees), and still whole stack traces.
SANITIZE_OPT := -DCMAKE_BUILD_TYPE=RelWithDebInfo '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG'
FUZZ_SECONDS ?= 60

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DFERRANT_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@$(MAKE) --no-print-directory test-unit test-ui test-e2e test-windows
	@if [ "$(SANITIZE)" = yes ]; then $(MAKE) --no-print-directory test-sanitize; fi

test-sanitize: deps
	@cmake -S . -B $(BUILD)-asan -DFERRANT_WERROR=$(WERROR) -DFERRANT_SANITIZE=address,undefined \
	  -DFERRANT_BUILD_SHELL=OFF -DFERRANT_BUILD_BENCH=OFF $(SANITIZE_OPT) >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS) --target ferrant_tests ferrant-sim ferrant-cli ferrant-account
	@printf 'leak:libfontconfig.so\n' >$(BUILD)-asan/lsan.supp
	@ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(BUILD)-asan/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
	  bash scripts/with-postgres --fast $(BUILD)-asan/ferrant_tests --gtest_brief=1
	@cmake -S . -B $(BUILD)-tsan -DFERRANT_WERROR=$(WERROR) -DFERRANT_SANITIZE=thread \
	  -DFERRANT_BUILD_SHELL=OFF -DFERRANT_BUILD_BENCH=OFF $(SANITIZE_OPT) >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target ferrant_tests ferrant-sim ferrant-cli ferrant-account
	@printf 'called_from_lib:%s\n' libcpp-httplib.so libcrypto.so.3 libssl.so.3 >$(BUILD)-tsan/tsan.supp
	@TSAN_OPTIONS="halt_on_error=1 suppressions=$(BUILD)-tsan/tsan.supp" bash scripts/with-postgres --fast \
	  $(BUILD)-tsan/ferrant_tests --gtest_brief=1 --gtest_filter='*Concurren*:*Parallel*:*AccountHttp*'

# The account service's tests run against SQLite and a throw-away PostgreSQL server.
test-unit:
	@bash scripts/with-postgres --fast ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-ui:
	@bash tests/ui/run

test-e2e:
	@bash tests/shell/run $(BUILD)

# The Windows programs cross-built with mingw-w64 into $(BUILD)-win (the C libraries from Debian's
# source packages, cached in /var/cache/ferrant-win) and run under wine: the unit tests, and the
# command runner against the Linux simulator compared with $(BUILD)/ferrant-cli (docs/windows.md).
test-windows: build
	@WIN_BUILD=$(BUILD)-win JOBS=$(JOBS) WERROR=$(WERROR) bash tests/windows/run $(BUILD)

# run and demo build only the programs they start (not the tests and benchmarks).
RUN_TARGETS := ferrant ferrant-account
DEMO_TARGETS := ferrant ferrant-sim $(if $(DEMO_UPDATE),ferrant-next)
FIRST_BUILD_NOTE = @[ -x $(BUILD)/ferrant ] || echo "Building Tidewell: the first build takes a few minutes..."

run: configure
	$(FIRST_BUILD_NOTE)
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@bash scripts/run $(BUILD)

demo: configure
	$(FIRST_BUILD_NOTE)
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@bash scripts/demo $(BUILD)

bench: build
	@$(BUILD)/ferrant_bench
	@$(BUILD)/ferrant_live_bench
	@bash bench/process_cost $(BUILD)
	@# The detail panel's timings and the web process memory beside a bare window: the desktop app under Xvfb.
	@if [ -x $(BUILD)/ferrant ] && [ -x $(BUILD)/bare-window ] && command -v xvfb-run >/dev/null; then \
	  FERRANT_BUILD_DIR=$(BUILD) xvfb-run -a node tests/shell/measure-detail.mjs 3 10 && \
	  FERRANT_BUILD_DIR=$(BUILD) xvfb-run -a node bench/web_memory.mjs 3; \
	else echo "bench: no desktop app or no xvfb-run: the detail panel and web memory figures are skipped"; fi

fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz $(BUILD)-fuzz

APP_ID  := com.stock.velmora
# PREFIX=~/.local from a shell that left the tilde as it was means the home folder all the same.
INSTALL_PREFIX := $(patsubst ~/%,$(HOME)/%,$(PREFIX))
ROOT    := $(DESTDIR)$(INSTALL_PREFIX)
DESKTOP := $(ROOT)/share/applications/$(APP_ID).desktop
ICONDIR := $(ROOT)/share/icons/hicolor

# A per-user prefix (PREFIX=~/.local) gives a program that updates itself; under /usr the system's
# package manager updates it.
install: build
	@bash scripts/install-tree $(BUILD)/ferrant "$(ROOT)" "$(INSTALL_PREFIX)/bin/ferrant"
	@-gtk-update-icon-cache -q -t $(ICONDIR) 2>/dev/null || true
	@-update-desktop-database -q $(dir $(DESKTOP)) 2>/dev/null || true
	@echo "installed Tidewell under $(ROOT)"

uninstall:
	@rm -f "$(ROOT)/bin/ferrant" "$(ROOT)"/bin/.ferrant.update-?????? "$(DESKTOP)" \
	  "$(ROOT)/share/metainfo/$(APP_ID).metainfo.xml" \
	  "$(ICONDIR)/scalable/apps/$(APP_ID).svg" "$(ICONDIR)/256x256/apps/$(APP_ID).png"
	@-gtk-update-icon-cache -q -t $(ICONDIR) 2>/dev/null || true
	@-update-desktop-database -q $(dir $(DESKTOP)) 2>/dev/null || true
	@echo "removed Tidewell from $(ROOT)"

# make release VERSION=X.Y.Z SIGNING_KEY=FILE [RELEASE_BASE_URL=URL]: a Release build, signed and
# packaged in dist/X.Y.Z/ (docs/releasing.md). A key's password comes from MINISIGN_PASSWORD.
release: deps
	@VERSION="$(VERSION)" SIGNING_KEY="$(SIGNING_KEY)" RELEASE_BASE_URL="$(RELEASE_BASE_URL)" JOBS="$(JOBS)" \
	  bash scripts/release

clean:
	@rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-win build-release build-release-win
