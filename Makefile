# Set-up, build and test on a fresh Debian machine (as root, or with sudo).
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := cmake make g++ g++-multilib googletest nlohmann-json3-dev
# Sanitizer runtimes of GCC (both widths), and clang with libFuzzer for the fuzz targets
# (libclang-rt-14-dev carries the i386 and x86-64 runtimes).
PACKAGES += libasan8 lib32asan8 libubsan1 lib32ubsan1 clang libclang-rt-14-dev
# Seconds each fuzz target runs in `make fuzz`; `make test` runs each a few seconds.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 3
# The Windows cross build and its runs under Wine (wine32 needs the i386 architecture).
WINDOWS_PACKAGES := g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386

.PHONY: all deps build demo test clean deps-windows build-windows check-sanitize \
	build-fuzz fuzz fuzz-smoke

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

build: deps
	cmake --preset x86 >/dev/null
	cmake --build --preset x86 -j $(JOBS)
	cmake --preset x64 >/dev/null
	cmake --build --preset x64 -j $(JOBS)

demo: build
	LD_LIBRARY_PATH=build/x86/lib build/x86/bin/brindlectl list

deps-windows: deps
	@if ! dpkg --print-foreign-architectures | grep -qx i386; then \
	  echo "adding the i386 architecture"; \
	  $(SUDO) dpkg --add-architecture i386 && $(SUDO) apt-get update -q; \
	fi
	@missing=$$(for p in $(WINDOWS_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

build-windows: deps-windows
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)
	cmake --preset win64 >/dev/null
	cmake --build --preset win64 -j $(JOBS)

test: build build-windows
	ctest --preset x86 -j $(JOBS)
	ctest --preset x64 -j $(JOBS)
	ctest --preset win32 -j $(JOBS)
	ctest --preset win64 -j $(JOBS)
	$(MAKE) fuzz-smoke

# The whole test suite under ASan and UBSan, both widths.
check-sanitize: deps
	cmake --preset x86-asan >/dev/null
	cmake --build --preset x86-asan -j $(JOBS)
	ctest --preset x86-asan -j $(JOBS)
	cmake --preset x64-asan >/dev/null
	cmake --build --preset x64-asan -j $(JOBS)
	ctest --preset x64-asan -j $(JOBS)

# Fuzz targets (clang, libFuzzer); the build writes each target's seed corpus.
build-fuzz: deps
	cmake --preset fuzz-x86 >/dev/null
	cmake --build --preset fuzz-x86 -j $(JOBS)
	cmake --preset fuzz-x64 >/dev/null
	cmake --build --preset fuzz-x64 -j $(JOBS)

fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_SECONDS) build/fuzz-x86 build/fuzz-x64

fuzz-smoke: build-fuzz
	fuzz/run.sh $(FUZZ_SMOKE_SECONDS) build/fuzz-x86 build/fuzz-x64

clean:
	rm -rf build
