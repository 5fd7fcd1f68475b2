# Set-up, build and test on a fresh Debian machine (as root, or with sudo).
JOBS ?= $(shell nproc)
, := ,
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := cmake make g++ g++-multilib googletest nlohmann-json3-dev
# The Windows cross build and its runs under Wine (wine32 needs the i386 architecture).
WINDOWS_PACKAGES := g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386

.PHONY: all deps build demo test clean deps-windows build-windows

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

# The demo builds only what it runs, each step one line; a step's output goes to
# build/demo.log and is shown only when the step fails. A step is a line
# `$(call step,WHAT,COMMAND)`; the show steps after them print as they are.
DEMO_LOG := build/demo.log
DEMO_TARGETS := Brindle Vandu Tavrel kernel32 brindlectl
step = @printf '%-44s' '$(1)'; \
	if ( $(2) ) >>$(DEMO_LOG) 2>&1; then echo ok; \
	else echo FAILED; tail -n 40 $(DEMO_LOG); exit 1; fi

demo: deps
	@mkdir -p build && : >$(DEMO_LOG)
	$(call step,configuring (x86 preset),cmake --preset x86)
	$(call step,building Brindle$(,) the board and brindlectl,cmake --build --preset x86 -j $(JOBS) --target $(DEMO_TARGETS))
	@echo
	@LD_LIBRARY_PATH=build/x86/lib build/x86/bin/brindlectl --volatile list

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
