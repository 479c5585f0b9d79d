# The one entry a newcomer types: make run, make test.
BUILD_DIR   ?= build
CMAKE_FLAGS ?=
JOBS        ?= $(shell nproc)
TEST_TIMEOUT ?= 300

# Debian packages the build, the tests and the tools need.
PACKAGES := cmake g++ make pkg-config qt6-base-dev qt6-translations-l10n libjpeg62-turbo-dev \
            xvfb xauth openbox xdotool x11-utils fonts-dejavu-core fonts-liberation2 \
            fonts-comic-neue clang-format clang libclang-rt-14-dev

.PHONY: deps build run test test-sanitize bench fuzz fuzz-build fuzz-replay clean format

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  echo "Installiere fehlende Pakete:" $$missing; \
	  SUDO=$$( [ "$$(id -u)" -eq 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: deps build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "lumoskop: kein Bildschirm gefunden (DISPLAY ist nicht gesetzt); die Anzeige braucht eine grafische Sitzung." >&2; \
	  exit 1; \
	fi
	./$(BUILD_DIR)/lumoskop

test: deps build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR)

bench: deps build
	./$(BUILD_DIR)/lumoskop-bench

# The whole suite built with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_DIR ?= build-sanitize
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0

test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMOSKOP_SANITIZE=ON \
	    -DLUMOSKOP_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen \
	    ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS)

# The fuzz target (clang, sanitizers on). make fuzz FUZZ_SECONDS=1800 runs it that long on a
# copy of the committed seeds; make fuzz-replay runs the seeds and the regression inputs once.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_FLAGS := -timeout=2 -rss_limit_mb=2560 -max_len=262144
# e.g. FUZZ_EXTRA="-fork=1 -ignore_timeouts=1 -ignore_crashes=1 -ignore_ooms=1" to keep going
FUZZ_EXTRA ?=

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DLUMOSKOP_FUZZ=ON -DLUMOSKOP_TESTS=OFF -DLUMOSKOP_BENCH=OFF >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_display make_fuzz_seeds

fuzz: fuzz-build
	mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/findings
	cp -n fuzz/corpus/* $(FUZZ_DIR)/corpus/ 2>/dev/null || true
	cd $(FUZZ_DIR) && $(SANITIZE_ENV) ./fuzz_display $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) $(FUZZ_EXTRA) \
	    -artifact_prefix=findings/ -print_final_stats=1 corpus

fuzz-replay: fuzz-build
	cd $(FUZZ_DIR) && $(SANITIZE_ENV) ./fuzz_display $(FUZZ_FLAGS) -runs=0 \
	    $(CURDIR)/fuzz/corpus $(CURDIR)/fuzz/regressions
