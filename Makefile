# Thin wrapper over CMake. `make` builds, `make run` runs the viewer on its guide,
# `make test` builds and runs every test. Each target first installs the Debian packages
# that it needs and nothing more (scripts/install-deps, lists in scripts/packages/):
# building and running the viewer needs only the compiler, CMake, ncurses and zlib.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# A new build tree builds the programs (and the web viewer when Emscripten is installed);
# make test and make bench switch their parts on. Every recipe configures only after its
# packages are in: the deps-* prerequisite is the target's only one, so make -j cannot
# run cmake beside the installation.
NEW_TREE = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DLECTERN_TESTS=OFF -DLECTERN_BENCH=OFF)
CONFIGURE = cmake -S . -B $(BUILD) $(NEW_TREE) $(CMAKE_FLAGS)

.PHONY: all build run test deps deps-run deps-test deps-web deps-bench deps-bench-web deps-fuzz \
        deps-format bench clean sanitize-test fuzz fuzz-check format install web bench-web bench-table

all: build

deps:
	@./scripts/install-deps
deps-run:
	@./scripts/install-deps run
deps-test:
	@./scripts/install-deps run test launcher output web browser markdown
deps-web:
	@./scripts/install-deps run web
deps-bench:
	@./scripts/install-deps run bench
deps-bench-web:
	@./scripts/install-deps run bench web browser
deps-fuzz:
	@./scripts/install-deps run fuzz
deps-format:
	@./scripts/install-deps format

build: deps-run
	@test -f $(BUILD)/CMakeCache.txt || $(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/bin && ./lectern

# Configured again every time, so that a tree made by `make` gets its tests and an
# Emscripten installed since is found.
test: deps-test
	$(CONFIGURE) -DLECTERN_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The web viewer (Emscripten), beside lectern-bind in $(BUILD)/bin.
web: deps-web
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target lectern-web

# The web page against the terminal viewer: size, first screen, key to screen.
bench-web: deps-bench-web
	$(CONFIGURE) -DLECTERN_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target terminal_timing
	node bench/web/web_page.mjs $(BUILD)/bin

bench: deps-bench
	$(CONFIGURE) -DLECTERN_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks

# Every figure against GNU less in one run, as a table of ratios (bench/run-table).
bench-table: deps-bench-web
	$(CONFIGURE) -DLECTERN_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	bench/run-table $(BUILD)

sanitize-test:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DLECTERN_SANITIZE=ON -DLECTERN_BENCH=OFF -DLECTERN_WEB=OFF -DCMAKE_BUILD_TYPE=Debug"

# The programs, the web viewer that lectern-bind --html fills in, their manual pages,
# HELP.DOC and the guide's source under PREFIX (DESTDIR for staging, as usual).
install: deps-web
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The libFuzzer targets (clang, with ASan and UBSan) and a short run of each over its seeds.
fuzz: deps-fuzz
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DLECTERN_FUZZ=ON -DLECTERN_TESTS=OFF -DLECTERN_BENCH=OFF -DLECTERN_WEB=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

fuzz-check: fuzz
	./scripts/fuzz-check build-fuzz

# The C++ sources in the house style (.clang-format); scripts/format --check only looks.
format: deps-format
	./scripts/format

clean:
	rm -rf $(BUILD) build-asan build-fuzz
