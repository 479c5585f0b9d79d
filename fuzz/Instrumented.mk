# The fuzz target on a decoder built with the same sanitizers and libFuzzer's coverage
# (fuzz/instrumented-libjpeg.sh): faults inside libjpeg-turbo's reading of the input are found
# there, and its branches guide the fuzzer. make fuzz-instrumented builds it and replays the seeds
# and regression inputs once; make fuzz-instrumented-run FUZZ_SECONDS=3600 fuzzes.
FUZZ_INST_DIR     ?= build-fuzz-instrumented
FUZZ_INST_SECONDS := $(if $(filter command line environment,$(origin FUZZ_SECONDS)),$(FUZZ_SECONDS),3600)
FUZZ_INST_JPEG    := $(CURDIR)/$(FUZZ_INST_DIR)/libjpeg/prefix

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
	cd $(FUZZ_INST_DIR) && $(SANITIZE_ENV) ./fuzz_display $(FUZZ_FLAGS) -runs=0 \
	    $(CURDIR)/fuzz/corpus $(CURDIR)/fuzz/regressions

fuzz-instrumented-run: fuzz-instrumented-build
	mkdir -p $(FUZZ_INST_DIR)/corpus $(FUZZ_INST_DIR)/findings
	cp -n fuzz/corpus/* $(FUZZ_INST_DIR)/corpus/ 2>/dev/null || true
	cd $(FUZZ_INST_DIR) && $(SANITIZE_ENV) ./fuzz_display $(FUZZ_FLAGS) -max_total_time=$(FUZZ_INST_SECONDS) \
	    $(FUZZ_EXTRA) -artifact_prefix=findings/ -print_final_stats=1 corpus
