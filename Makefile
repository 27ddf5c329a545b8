# The two set-up commands: `make run` and `make test`. Both bootstrap a fresh Debian 12 machine first.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= $(HOME)/.local/opt
CMAKE_FLAGS ?=
# A value as one shell word, whatever it holds (spaces, quotes): 'it'\''s' for it's.
shell_word = '$(subst ','\'',$(1))'

.PHONY: bootstrap configure build run test test-stages test-native test-web test-e2e bench fuzz install package art-preview audio-preview clean

bootstrap:
	@bash scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -x $(BUILD)/kivo-tovli ] && $(BUILD)/kivo-tovli --has-desktop >/dev/null 2>&1; then \
	  exec $(BUILD)/kivo-tovli; \
	else \
	  echo "No display: running headless. Open the address printed below in a browser."; \
	  exec $(BUILD)/kivo-tovli --headless --announce; \
	fi

# The stages of `make test`, in order.
TEST_STAGES ?= test-native test-web test-e2e

test: build
	@$(MAKE) --no-print-directory test-stages

# Every stage runs whatever the ones before it came to, so that a red native test does not hide the
# web and end-to-end results; the run fails at its end, naming each stage that failed.
test-stages:
	@failed=""; \
	for stage in $(TEST_STAGES); do \
	  $(MAKE) --no-print-directory $$stage || failed="$$failed $$stage"; \
	done; \
	if [ -n "$$failed" ]; then echo "make test: failed:$$failed" >&2; exit 1; fi; \
	echo "make test: every stage passed"

# --timeout: a test registered without a TIMEOUT of its own is bounded as cmake/kivo.cmake bounds the rest.
test-native:
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

test-web:
	@if [ -f web/package.json ] && grep -q '"test"' web/package.json; then cd web && npm test --silent; fi

test-e2e:
	@if [ -f tests/e2e/run.sh ]; then bash tests/e2e/run.sh $(BUILD); fi

bench: build
	@bash bench/run.sh $(BUILD)

# The Linux application bundle at $(PREFIX)/KivoTovli (the program updates it in place).
install: build
	@bash scripts/package.sh install $(call shell_word,$(PREFIX)) --program $(call shell_word,$(BUILD)/kivo-tovli)

# The signed release archive and its manifest in $(BUILD)/release (KIVO_SIGNING_KEY: minisign secret key).
package: build
	@bash scripts/package.sh archive $(call shell_word,$(BUILD)/release) --program $(call shell_word,$(BUILD)/kivo-tovli)

fuzz: bootstrap
	@cmake -S . -B $(BUILD)-fuzz -G Ninja -DKIVO_FUZZ=ON -DKIVO_LINUX_BACKEND=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@ASAN_OPTIONS=detect_leaks=0 cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	@bash fuzz/run.sh $(BUILD)-fuzz

art-preview: build
	@cmake --build $(BUILD) --target art_preview

audio-preview: build
	@cmake --build $(BUILD) --target audio_preview

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz
