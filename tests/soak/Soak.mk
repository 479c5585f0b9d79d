# make soak-gui MINUTES=30 SEED=n: the random user beside a churning folder, for that long, in the
# sanitizer build of its own (build-soak). Without SEED the clock gives one; it is printed, and
# the same seed replays the same sequence of input.
SOAK_DIR ?= build-soak
MINUTES ?= 30
ifeq ($(origin SEED), undefined)
SEED := $(shell date +%s)
endif

.PHONY: soak-gui
soak-gui: deps
	cmake -S . -B $(SOAK_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMOSKOP_SANITIZE=ON \
	    -DLUMOSKOP_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SOAK_DIR) -j $(JOBS) --target lumoskop soak_driver soak_churn
	@echo "Soak: $(MINUTES) Minuten, Startwert $(SEED)"
	$(SANITIZE_ENV) tests/soak/run_soak.sh $(SOAK_DIR)/lumoskop $(SOAK_DIR)/tests/soak_driver \
	    $(SOAK_DIR)/tests/soak_churn $(MINUTES) $(SEED)
