# Vizorb: a thin front over CMake. See README.md.
BUILD   ?= build
SANITIZE_BUILD ?= build-sanitize
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test test-sanitize bench install clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	@./scripts/run.sh $(BUILD)

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole project and every test built with AddressSanitizer (leak
# detection on) and UBSan, in a build folder of its own. The sanitizers write
# their reports to sanitizer-reports/ there; any report fails the run.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIZORB_SANITIZE=ALL $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && { ctest --output-on-failure -j $(JOBS); status=$$?; \
	  for report in sanitizer-reports/*; do [ -e "$$report" ] || continue; \
	    echo "==== $(SANITIZE_BUILD)/$$report"; cat "$$report"; status=1; done; \
	  exit $$status; }

bench: deps build
	@./scripts/bench.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD)
