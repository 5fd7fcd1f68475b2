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

DEMO := build/demo
demo: build
	LD_LIBRARY_PATH=build/x86/lib build/x86/bin/brindlectl list
	@echo; echo "== firmware update on the virtual board (tansyflash, Tansy64)"
	@rm -rf $(DEMO) && mkdir -p $(DEMO)
	openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $(DEMO)/private.pem 2>/dev/null
	openssl pkey -in $(DEMO)/private.pem -pubout -out $(DEMO)/public.pem
	@printf '{"flash": {"secure_flash": {"verify": "signature", "public_key": "%s"}}}\n' \
	  "$(CURDIR)/$(DEMO)/public.pem" > $(DEMO)/board.json
	build/x64/bin/tansyflash --board $(DEMO)/board.json --state $(DEMO)/state read $(DEMO)/rom.bin
	@# One area changed: a byte of every block of "FV_US_MR_ROM" (0xCC0000, 64 KiB).
	python3 -c "import sys; d=bytearray(open(sys.argv[1],'rb').read()); \
	  [d.__setitem__(0xCC0000+b+0x800, d[0xCC0000+b+0x800]^0xFF) for b in range(0,0x10000,0x1000)]; \
	  open(sys.argv[2],'wb').write(d)" $(DEMO)/rom.bin $(DEMO)/new.bin
	build/x64/bin/tansyflash make-capsule $(DEMO)/new.bin $(DEMO)/new.cap --key $(DEMO)/private.pem
	build/x64/bin/tansyflash --board $(DEMO)/board.json --state $(DEMO)/state update $(DEMO)/new.cap
	@echo "(every update also rewrites the NVRAM areas it erased, the record store's last block,"
	@echo " and FV_US_MAIN's first and last blocks and its signature; the rest is the changed area)"
	build/x64/bin/tansyflash --board $(DEMO)/board.json --state $(DEMO)/state read $(DEMO)/after.bin
	@python3 -c "import sys; a=open(sys.argv[1],'rb').read(); b=open(sys.argv[2],'rb').read(); \
	  n=[i for i in range(0x500000,len(a),0x1000) if a[i:i+0x1000]!=b[i:i+0x1000]]; \
	  print('blocks that changed:', len(n), ' '.join(hex(i) for i in n))" $(DEMO)/rom.bin $(DEMO)/after.bin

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
