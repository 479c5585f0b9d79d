# The one entry a newcomer types: make run, make test.
BUILD_DIR   ?= build
CMAKE_FLAGS ?=
JOBS        ?= $(shell nproc)
TEST_TIMEOUT ?= 300

# Debian packages the build, the tests and the tools need.
PACKAGES := cmake g++ make pkg-config qt6-base-dev qt6-translations-l10n libjpeg62-turbo-dev \
            xvfb xauth openbox xdotool x11-utils fonts-dejavu-core fonts-liberation2 \
            fonts-comic-neue clang-format

.PHONY: deps build run test bench clean format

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
