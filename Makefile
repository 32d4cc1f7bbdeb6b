# The two commands that matter: `make run` and `make test` (see README.md).
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps web host run run-browser test test-core test-host test-web test-service test-e2e bench package clean

all: host

deps:
	bash tools/install-deps.sh

web: deps
	cd web && npm run build

host: web
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_DEVTOOLS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: host
	bash tools/run.sh

# The same interface in an ordinary browser, against the stand-in service.
run-browser: deps
	bash tools/run-browser.sh

test: host
	$(MAKE) --no-print-directory test-core test-host test-web test-service test-e2e

# A suite that hangs (a browser or window a failed test left running) is stopped and fails
# instead of holding the whole run; each suite takes a fraction of this on a quiet machine.
SUITE_LIMIT ?= 1800
guard = timeout --kill-after=30 $(SUITE_LIMIT)

test-core:
	$(guard) ctest --test-dir $(BUILD) --output-on-failure

test-host:
	$(guard) bash tests/host/run.sh

test-web:
	cd web && $(guard) npm test

test-service:
	cd service && $(guard) npm test

test-e2e:
	$(guard) bash tests/e2e/run.sh

# A release build (no debugging port) wrapped into the signed per-user installer.
package: web
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DVELMORA_DEVTOOLS=OFF -DVELMORA_BUILD_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)/release -j $(JOBS)
	VELMORA_BINARY=$(BUILD)/release/velmora bash tools/package/build.sh

bench: host
	bash bench/run.sh

clean:
	rm -rf $(BUILD)
