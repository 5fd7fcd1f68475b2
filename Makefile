# Set-up, build and test on a fresh Debian machine (as root, or with sudo).
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := cmake make g++ g++-multilib googletest nlohmann-json3-dev

.PHONY: all deps build demo test clean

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

test: build
	ctest --preset x86 -j $(JOBS)
	ctest --preset x64 -j $(JOBS)

clean:
	rm -rf build
