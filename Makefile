# Set-up, build and test on a fresh Debian machine (as root, or with sudo).
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := cmake make g++ g++-multilib googletest nlohmann-json3-dev libssl-dev libssl-dev:i386 openssl
# The Windows cross build and its runs under Wine (wine32 needs the i386 architecture).
WINDOWS_PACKAGES := g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386

.PHONY: all deps build demo test clean deps-windows build-windows

all: build

deps:
	@if ! dpkg --print-foreign-architectures | grep -qx i386; then \
	  echo "adding the i386 architecture (the i386 board links libcrypto)"; \
	  $(SUDO) dpkg --add-architecture i386 && $(SUDO) apt-get update -q; \
	fi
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

clean:
	rm -rf build
