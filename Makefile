# Thin wrapper over CMake. `make` builds, `make run` runs the viewer on its guide,
# `make test` builds and runs every test. The first two install missing Debian packages.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all build run test deps bench clean sanitize-test fuzz fuzz-check install web bench-web

all: build

deps:
	@./scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/bin && ./lectern

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The web viewer (Emscripten), beside lectern-bind in $(BUILD)/bin.
web: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target lectern-web

# The web page against the terminal viewer: size, first screen, key to screen.
bench-web: build web
	node bench/web/web_page.mjs $(BUILD)/bin

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks

sanitize-test:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DLECTERN_SANITIZE=ON -DLECTERN_BENCH=OFF -DLECTERN_WEB=OFF -DCMAKE_BUILD_TYPE=Debug"

# The programs, their manual pages, HELP.DOC and the guide's source under PREFIX
# (DESTDIR for staging, as usual).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The libFuzzer targets (clang, with ASan and UBSan) and a short run of each over its seeds.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLECTERN_FUZZ=ON -DLECTERN_TESTS=OFF -DLECTERN_BENCH=OFF -DLECTERN_WEB=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

fuzz-check: fuzz
	./scripts/fuzz-check build-fuzz

clean:
	rm -rf $(BUILD) build-asan build-fuzz
