# The fuzz target on a decoder built with the same sanitizers and libFuzzer's coverage
# (fuzz/instrumented-libjpeg.sh): faults inside libjpeg-turbo's reading of the input are found
# there, and its branches guide the fuzzer. make fuzz-instrumented builds it and replays the seeds
# and regression inputs once; make fuzz-instrumented-run FUZZ_SECONDS=3600 fuzzes (FUZZ_SEEDS=DIR
# adds the files of a folder of your own, camera pictures for instance).
FUZZ_INST_DIR     ?= build-fuzz-instrumented
FUZZ_INST_SECONDS := $(if $(filter command line environment,$(origin FUZZ_SECONDS)),$(FUZZ_SECONDS),3600)
FUZZ_INST_JPEG    := $(CURDIR)/$(FUZZ_INST_DIR)/libjpeg/prefix
# The instrumented decoder runs its C paths under the sanitizers and the coverage hooks: on the
# same input it takes 3 to 53 times as long as the plain build (fuzz/README.md has the figures),
# a 24-megapixel camera picture up to 3.4 s. Its timeout is the plain build's 2 s scaled by 60,
# so an input it reports is one the plain build also takes far too long for, not a large picture.
FUZZ_INST_TIMEOUT ?= 120
FUZZ_INST_FLAGS   := $(filter-out -timeout=%,$(FUZZ_FLAGS)) -timeout=$(FUZZ_INST_TIMEOUT)

.PHONY: fuzz-instrumented fuzz-instrumented-build fuzz-instrumented-run

fuzz-instrumented-build: deps
	fuzz/instrumented-libjpeg.sh $(CURDIR)/$(FUZZ_INST_DIR)/libjpeg
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_INST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DLUMOSKOP_FUZZ=ON -DLUMOSKOP_TESTS=OFF -DLUMOSKOP_BENCH=OFF \
	    -DJPEG_INCLUDE_DIR=$(FUZZ_INST_JPEG)/include \
	    -DJPEG_LIBRARY=$(FUZZ_INST_JPEG)/lib/libjpeg.a >/dev/null
	cmake --build $(FUZZ_INST_DIR) -j $(JOBS) --target fuzz_display
	@# One decoder only: the shared one must not be loaded beside the instrumented one.
	@if ldd $(FUZZ_INST_DIR)/fuzz_display | grep -q 'libjpeg\.so'; then \
	  echo "$(FUZZ_INST_DIR)/fuzz_display lädt die libjpeg des Systems:" >&2; \
	  ldd $(FUZZ_INST_DIR)/fuzz_display | grep 'libjpeg\.so' >&2; exit 1; \
	fi

fuzz-instrumented: fuzz-instrumented-build
	cd $(FUZZ_INST_DIR) && $(SANITIZE_ENV) ./fuzz_display $(FUZZ_INST_FLAGS) -runs=0 \
	    $(addprefix $(CURDIR)/,$(FUZZ_SEED_DIRS)) $(CURDIR)/fuzz/regressions

fuzz-instrumented-run: fuzz-instrumented-build
	mkdir -p $(FUZZ_INST_DIR)/findings
	$(call fuzz_copy_seeds,$(FUZZ_INST_DIR)/corpus)
	cd $(FUZZ_INST_DIR) && $(SANITIZE_ENV) ./fuzz_display $(FUZZ_INST_FLAGS) -max_total_time=$(FUZZ_INST_SECONDS) \
	    $(FUZZ_EXTRA) -artifact_prefix=findings/ -print_final_stats=1 corpus
