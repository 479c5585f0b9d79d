# The one entry a newcomer types: make run, make test.
BUILD_DIR   ?= build
CMAKE_FLAGS ?=
JOBS        ?= $(shell nproc)
TEST_TIMEOUT ?= 300

# The builds' own makes say nothing of the folders they enter and leave.
export GNUMAKEFLAGS := --no-print-directory

# Debian packages that building and running the viewer need (make run installs only these), those
# that building its Debian package adds (make deb: debian/control's Build-Depends are among the
# first), and those the tests, the sanitizer and fuzz builds, the benchmark and the package checks
# add. "a|b" names alternatives (tools/install-deps.sh): the first installed counts, else the first
# this Debian offers. The sanitizer runtime is the one of the installed clang (Debian 12: 14,
# Debian 13: 19), else the one of the release's default clang.
CLANG_VERSION = $(shell clang -dumpversion 2>/dev/null | cut -d. -f1)
RUN_PACKAGES  := cmake g++ make pkg-config qt6-base-dev qt6-translations-l10n libjpeg62-turbo-dev liblcms2-dev libxcb1-dev \
                 fonts-dejavu-core fonts-liberation2 fonts-comic-neue fontconfig xdg-user-dirs qt6-wayland
DEB_PACKAGES  := debhelper dpkg-dev build-essential
TEST_PACKAGES  = xvfb xauth openbox xdotool x11-utils clang-format clang-tidy clang \
                 $(if $(CLANG_VERSION),libclang-rt-$(CLANG_VERSION)-dev|)libclang-rt-dev \
                 desktop-file-utils appstream dpkg-dev file libx11-dev libxtst-dev libxext-dev \
                 sway grim wtype python3 fuse3 python3-fusepy lintian
# What make test-debian13 needs on the machine it runs on: the Debian 13 root is made with it.
DEBIAN13_PACKAGES := mmdebstrap
DEPS_PACKAGES ?= $(RUN_PACKAGES) $(DEB_PACKAGES) $(TEST_PACKAGES)

PREFIX ?= /usr/local
# The folder make run starts in, and the program it starts there. Both reach the shell through
# the environment, never the command's text, and as typed (a $ stays a $), so that any name
# works: blanks, umlauts, &, quotes, a leading -.
DIR ?= samples
VIEWER ?= $(CURDIR)/$(BUILD_DIR)/lumoskop
export LUMOSKOP_RUN_DIR := $(value DIR)
export LUMOSKOP_RUN_VIEWER := $(VIEWER)

.PHONY: deps build build-viewer run start test test-sanitize bench fuzz fuzz-build fuzz-replay clean \
        format format-check tidy install deb screenshots package-check test-tsan bench-screen \
        test-debian13

# LUMOSKOP_DEPS_CHECKED=1 (set by CI after one make deps) skips the check in every later target.
deps:
	@[ -n "$$LUMOSKOP_DEPS_CHECKED" ] || tools/install-deps.sh $(foreach p,$(DEPS_PACKAGES),'$(p)')

build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The viewer alone: no tests, benchmark or test tools.
build-viewer:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target lumoskop

# make run DIR=~/Bilder starts it in that folder (default: the sample photographs in samples/).
run:
	@$(MAKE) --no-print-directory deps DEPS_PACKAGES="$(RUN_PACKAGES)"
	@$(MAKE) --no-print-directory build-viewer
	@$(MAKE) --no-print-directory start

# The viewer started in DIR, as built (make run builds it first).
start:
	@cd -- "$$LUMOSKOP_RUN_DIR" && exec "$$LUMOSKOP_RUN_VIEWER"

# make install PREFIX=/usr DESTDIR=/tmp/stage, as packagers expect.
install:
	@$(MAKE) --no-print-directory deps DEPS_PACKAGES="$(RUN_PACKAGES)"
	cmake -S . -B $(BUILD_DIR) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target lumoskop lumoskop_data
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR)

# The Debian package build/lumoskop_2.1-1_amd64.deb, built from debian/ by dpkg-buildpackage
# -us -uc -b in a copy of the source tree in build-deb/ (the checkout and its parent stay clean).
DEB_DIR ?= build-deb
deb:
	@$(MAKE) --no-print-directory deps DEPS_PACKAGES="$(RUN_PACKAGES) $(DEB_PACKAGES)"
	DEB_BUILD_OPTIONS="$${DEB_BUILD_OPTIONS:-parallel=$(JOBS)}" packaging/build-deb.sh $(DEB_DIR) $(BUILD_DIR)

# CI's check of the package: lintian on it and on the source package, the validators on what it
# installs, and the package installed, started, driven end to end and removed.
package-check: deb
	@$(MAKE) --no-print-directory deps
	packaging/check-package.sh $(BUILD_DIR) $(DEB_DIR)

# The screenshots of both modes for the README and the metainfo, under Xvfb and openbox.
screenshots: deps build
	packaging/make-screenshots.sh $(BUILD_DIR) docs/screenshots

# CTEST_FLAGS picks tests, e.g. CTEST_FLAGS="-E e2e_wayland".
CTEST_FLAGS ?=
test: deps build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) $(CTEST_FLAGS)

# The project on Debian 13 in a trixie root of its own, kept in DEBIAN13_DIR/root between runs
# (tools/test-debian13.sh; needs root): make deps there, the build with warnings as errors and its
# tests, clang-format's check and make package-check, or the steps that DEBIAN13_STEPS names.
DEBIAN13_DIR ?= build-debian13
DEBIAN13_STEPS ?= test format package
DEBIAN13_CTEST_FLAGS ?=
test-debian13:
	@$(MAKE) --no-print-directory deps DEPS_PACKAGES="$(DEBIAN13_PACKAGES)"
	JOBS=$(JOBS) CTEST_FLAGS="$(DEBIAN13_CTEST_FLAGS)" tools/test-debian13.sh $(DEBIAN13_DIR) $(DEBIAN13_STEPS)

# The C++ files: those git knows, or outside a checkout (a copy of the tree) those of the code's
# folders.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null || \
    find app platform ImageWin Unit7 tests bench packaging fuzz tools -name '*.cpp' -o -name '*.h' | sort)

format:
	clang-format -i $(CXX_SOURCES)

format-check: deps
	clang-format --dry-run -Werror $(CXX_SOURCES)

# clang-tidy with the project's checks (.clang-tidy, warnings as errors) over every source the
# build compiles (program, tests, benchmark, build tools, the fuzz target's entry); generated
# files are left out.
tidy: deps build
	run-clang-tidy -p $(BUILD_DIR) -quiet -j $(JOBS) \
	    '^$(CURDIR)/(app|platform|ImageWin|Unit7|tests|bench|packaging|fuzz)/'

clean:
	rm -rf $(BUILD_DIR)

bench: deps build
	./$(BUILD_DIR)/lumoskop-bench

# From key press to picture on screen in the real window under Xvfb, decoding ahead on and off.
bench-screen: deps build
	bench/key-to-screen.sh $(BUILD_DIR)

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

# The window and display tests and the worker pool, built with ThreadSanitizer: the picture
# store's loads and checks are the program's own code on other threads.
TSAN_DIR ?= build-tsan
test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMOSKOP_TSAN=ON \
	    -DLUMOSKOP_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(TSAN_DIR) -j $(JOBS) --target thread_tests
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/sanitize/tsan.supp \
	    QT_QPA_PLATFORM=offscreen \
	    ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) -L threads

# The fuzz target (clang, sanitizers on). make fuzz FUZZ_SECONDS=1800 runs it that long on a
# copy of the committed seeds (written ones and real pictures; FUZZ_SEEDS=DIR adds the files of
# a folder of your own); make fuzz-replay runs the seeds and the regression inputs once.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_FLAGS := -timeout=2 -rss_limit_mb=2560 -max_len=262144
FUZZ_SEED_DIRS := fuzz/corpus fuzz/corpus-real
FUZZ_SEEDS ?=
# e.g. FUZZ_EXTRA="-fork=1 -ignore_timeouts=1 -ignore_crashes=1 -ignore_ooms=1" to keep going
FUZZ_EXTRA ?=
# Copies the seeds into the run's corpus folder $(1); a file of that name already there stays.
fuzz_copy_seeds = mkdir -p $(1) && find $(FUZZ_SEED_DIRS) $(FUZZ_SEEDS) -maxdepth 1 -type f \
    -exec cp -n {} $(1)/ \;

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DLUMOSKOP_FUZZ=ON -DLUMOSKOP_TESTS=OFF -DLUMOSKOP_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_display make_fuzz_seeds

fuzz: fuzz-build
	mkdir -p $(FUZZ_DIR)/findings
	$(call fuzz_copy_seeds,$(FUZZ_DIR)/corpus)
	cd $(FUZZ_DIR) && $(SANITIZE_ENV) ./fuzz_display $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) $(FUZZ_EXTRA) \
	    -artifact_prefix=findings/ -print_final_stats=1 corpus

fuzz-replay: fuzz-build
	cd $(FUZZ_DIR) && $(SANITIZE_ENV) ./fuzz_display $(FUZZ_FLAGS) -runs=0 \
	    $(addprefix $(CURDIR)/,$(FUZZ_SEED_DIRS)) $(CURDIR)/fuzz/regressions

# Longer runs kept out of make test: the random user beside a churning folder (tests/soak), the
# fuzz target on an instrumented decoder (fuzz/Instrumented.mk).
-include tests/soak/Soak.mk fuzz/Instrumented.mk
