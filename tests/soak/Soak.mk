# make soak-gui MINUTES=30 SEED=n: the random user beside a churning folder, for that long, twice
# side by side from the same seed: the sanitizer build of its own (build-soak), which every check
# but the resident set's growth holds for (its allocator's pages grow while the viewer's blocks do
# not, see SoakDriver.cpp), and the viewer as users run it ($(BUILD_DIR)), which all checks hold
# for. Without SEED the clock gives one; it is printed, and the same seed replays the same
# sequence of input. The logs stay in $(SOAK_DIR).
SOAK_DIR ?= build-soak
MINUTES ?= 30
ifeq ($(origin SEED), undefined)
SEED := $(shell date +%s)
endif
SOAK_TOOLS = $(SOAK_DIR)/tests/soak_driver $(SOAK_DIR)/tests/soak_churn

.PHONY: soak-gui
soak-gui: deps
	cmake -S . -B $(SOAK_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMOSKOP_SANITIZE=ON \
	    -DLUMOSKOP_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SOAK_DIR) -j $(JOBS) --target lumoskop soak_driver soak_churn
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS) --target lumoskop
	@echo "Soak: $(MINUTES) Minuten, Startwert $(SEED), Sanitizer-Build und gewöhnlicher nebeneinander"
	@$(SANITIZE_ENV) SOAK_RESIDENT_REPORT_ONLY=1 tests/soak/run_soak.sh $(SOAK_DIR)/lumoskop \
	    $(SOAK_TOOLS) $(MINUTES) $(SEED) >$(SOAK_DIR)/soak-sanitize.log 2>&1 & sanitized=$$!; \
	tests/soak/run_soak.sh $(BUILD_DIR)/lumoskop $(SOAK_TOOLS) $(MINUTES) $(SEED) \
	    >$(SOAK_DIR)/soak-plain.log 2>&1; plain=$$?; \
	wait $$sanitized; sanitizer=$$?; \
	echo "=== Sanitizer-Build ($(SOAK_DIR)/soak-sanitize.log)"; cat $(SOAK_DIR)/soak-sanitize.log; \
	echo "=== gewöhnlicher Build ($(SOAK_DIR)/soak-plain.log)"; cat $(SOAK_DIR)/soak-plain.log; \
	[ $$sanitizer -eq 0 ] && [ $$plain -eq 0 ]
