# Set-up, build and test on a fresh Debian machine (as root, or with sudo).
JOBS ?= $(shell nproc)
, := ,
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PACKAGES := cmake make g++ g++-multilib googletest nlohmann-json3-dev libssl-dev libssl-dev:i386 openssl python3
# Sanitizer runtimes of GCC (both widths), and clang with libFuzzer for the fuzz targets
# (libclang-rt-14-dev carries the i386 and x86-64 runtimes).
PACKAGES += libasan8 lib32asan8 libubsan1 lib32ubsan1 clang libclang-rt-14-dev
# brindlectl serve: cpp-httplib (a compiled library in Debian: the i386 one for brindlectl);
# its page's browser test: Chromium, its driver and Selenium.
PACKAGES += libcpp-httplib-dev:i386 chromium chromium-driver python3-selenium
# Benchmarks: Google Benchmark (x86-64 build), valgrind for profiling, bc for the timing.
PACKAGES += libbenchmark-dev valgrind bc
# Seconds each fuzz target runs in `make fuzz`; `make test` runs each a few seconds, in
# builds of their own (fuzz-smoke-*) where the board and the harness are unoptimised
# (the deliverables' code keeps its own -O2): a third of the compile time of the fuzz
# builds, for a run that only has to show each target builds, starts and runs clean.
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 3
# Fuzz targets run at a time (the smoke run of `make test`: as many as build jobs). The
# report also gives the edges covered in the write path's functions (fuzz/run.sh,
# FUZZ_FUNCTIONS to name others).
FUZZ_JOBS ?= 1
FUZZ_SMOKE_JOBS ?= $(JOBS)
# The Windows cross build and its runs under Wine (wine32 needs the i386 architecture).
WINDOWS_PACKAGES := g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386

.PHONY: all deps build demo test clean deps-windows build-windows check-sanitize \
	build-fuzz fuzz fuzz-smoke bench

all: build

# Whether a Debian package is installed (for a multi-arch package, in some architecture;
# `dpkg -s` refuses a name installed for two architectures as ambiguous).
installed = dpkg-query -W -f='$${db:Status-Status}\n' $(1) 2>/dev/null | grep -qx installed

deps:
	@if ! dpkg --print-foreign-architectures | grep -qx i386; then \
	  echo "adding the i386 architecture (the i386 board links libcrypto)"; \
	  $(SUDO) dpkg --add-architecture i386 && $(SUDO) apt-get update -q; \
	fi
	@missing=$$(for p in $(PACKAGES); do $(call installed,$$p) || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

build: deps
	@$(MAKE) --no-print-directory -j$(JOBS) tree-x86 tree-x64

# The demo builds only what it runs, each step one line; a step's output goes to
# build/demo.log and is shown only when the step fails. A step is a line
# `$(call step,WHAT,COMMAND)`; the show steps after them print as they are.
DEMO := build/demo
DEMO_LOG := build/demo.log
DEMO_X86_TARGETS := Brindle Tansy Vandu Tavrel kernel32 brindlectl
DEMO_X64_TARGETS := Tansy Vandu kernel32 tansyflash
TANSYFLASH := build/x64/bin/tansyflash --board $(DEMO)/board.json --state $(DEMO)/state
step = @printf '%-52s' '$(1)'; \
	if ( $(2) ) >>$(DEMO_LOG) 2>&1; then echo ok; \
	else echo FAILED; tail -n 40 $(DEMO_LOG); exit 1; fi

demo: deps
	@mkdir -p build && : >$(DEMO_LOG)
	$(call step,configuring (x86 and x64 presets),cmake --preset x86 && cmake --preset x64)
	$(call step,building Brindle$(,) the board and brindlectl,cmake --build --preset x86 -j $(JOBS) --target $(DEMO_X86_TARGETS))
	$(call step,building Tansy64$(,) the board and tansyflash,cmake --build --preset x64 -j $(JOBS) --target $(DEMO_X64_TARGETS))
	$(call step,no compiler warning in the build (build/demo.log),! grep -q 'warning:' $(DEMO_LOG))
	@echo
	@LD_LIBRARY_PATH=build/x86/lib build/x86/bin/brindlectl --volatile list
	@echo; echo "== firmware update on the virtual board (tansyflash, Tansy64)"
	$(call step,a signing key and a board that trusts it,rm -rf $(DEMO) && mkdir -p $(DEMO) && \
	  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $(DEMO)/private.pem && \
	  openssl pkey -in $(DEMO)/private.pem -pubout -out $(DEMO)/public.pem && \
	  printf '{"flash": {"secure_flash": {"verify": "signature"$(,) "public_key": "%s"}}}\n' \
	    "$(CURDIR)/$(DEMO)/public.pem" > $(DEMO)/board.json)
	$(call step,reading the image in the board flash,$(TANSYFLASH) read $(DEMO)/rom.bin)
	@# One area changed: a byte of every block of "FV_US_MR_ROM" (0xCC0000, 64 KiB).
	$(call step,changing one area (FV_US_MR_ROM),python3 -c "import sys; d=bytearray(open(sys.argv[1]$(,)'rb').read()); \
	  [d.__setitem__(0xCC0000+b+0x800$(,) d[0xCC0000+b+0x800]^0xFF) for b in range(0$(,)0x10000$(,)0x1000)]; \
	  open(sys.argv[2]$(,)'wb').write(d)" $(DEMO)/rom.bin $(DEMO)/new.bin)
	$(call step,wrapping and signing it in a capsule,build/x64/bin/tansyflash make-capsule $(DEMO)/new.bin $(DEMO)/new.cap --key $(DEMO)/private.pem)
	@echo
	@$(TANSYFLASH) update $(DEMO)/new.cap
	@echo "(every update also rewrites the NVRAM areas it erased, the record store's last block,"
	@echo " and FV_US_MAIN's first and last blocks and its signature; the rest is the changed area)"
	@echo; echo "== the updated board, compared area by area with the capsule (tansyflash verify)"
	@$(TANSYFLASH) verify $(DEMO)/new.cap
	@echo; echo "== the same in a browser: the catalogue, live sensors and firmware updates"
	@echo "   build/x86/bin/brindlectl serve --board $(DEMO)/board.json --state $(DEMO)/state"
	@echo "   then open the address it prints (http://127.0.0.1:8080/?token=...); drop"
	@echo "   $(DEMO)/new.cap on the firmware panel to update; Ctrl-C stops the server"

deps-windows: deps
	@if ! dpkg --print-foreign-architectures | grep -qx i386; then \
	  echo "adding the i386 architecture"; \
	  $(SUDO) dpkg --add-architecture i386 && $(SUDO) apt-get update -q; \
	fi
	@missing=$$(for p in $(WINDOWS_PACKAGES); do $(call installed,$$p) || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

build-windows: deps-windows
	@$(MAKE) --no-print-directory -j$(JOBS) tree-win32 tree-win64

# `make test` and `make check-sanitize` run their builds and test runs as one parallel
# make: every build draws from one pool of JOBS jobs (make's job server reaches each
# build's own make through `cmake --build`), and a tree's tests start as soon as that
# tree is built, beside the builds still going. Each step's output is printed whole when
# it ends. The Windows checks share one Wine prefix, so win64's wait for win32's.
test: deps deps-windows
	@$(MAKE) --no-print-directory -j$(JOBS) --output-sync=target run-tests-x86 run-tests-x64 \
	  run-tests-win32 run-tests-win64 run-fuzz-smoke

# The whole test suite under ASan and UBSan, both widths.
check-sanitize: deps
	@$(MAKE) --no-print-directory -j$(JOBS) --output-sync=target run-tests-x86-asan run-tests-x64-asan

TREES := x86 x64 win32 win64 x86-asan x64-asan fuzz-x86 fuzz-x64 fuzz-smoke-x86 fuzz-smoke-x64
.PHONY: $(TREES:%=tree-%) $(TREES:%=run-tests-%) run-fuzz-smoke
$(TREES:%=tree-%): tree-%:
	cmake --preset $* >/dev/null
	+cmake --build --preset $*
$(filter-out run-tests-fuzz-%,$(TREES:%=run-tests-%)): run-tests-%: tree-%
	ctest --preset $* -j $(JOBS)
run-tests-win64: run-tests-win32
run-fuzz-smoke: tree-fuzz-smoke-x86 tree-fuzz-smoke-x64
	FUZZ_JOBS=$(FUZZ_SMOKE_JOBS) fuzz/run.sh $(FUZZ_SMOKE_SECONDS) build/fuzz-smoke-x86 build/fuzz-smoke-x64

# Fuzz targets (clang, libFuzzer); the build writes each target's seed corpus.
build-fuzz: deps
	@$(MAKE) --no-print-directory -j$(JOBS) tree-fuzz-x86 tree-fuzz-x64

fuzz: build-fuzz
	FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run.sh $(FUZZ_SECONDS) build/fuzz-x86 build/fuzz-x64

fuzz-smoke: deps
	@$(MAKE) --no-print-directory -j$(JOBS) --output-sync=target run-fuzz-smoke

# Benchmarks, one table (README, "Benchmarks"). The timing of make test and make
# check-sanitize runs once in a fresh clone, on two cores (TEST_TIME_CPUS, default 0,1;
# TEST_TIME_JOBS build jobs), and is kept in build/bench; BENCH_TEST_TIME=refresh
# measures it again.
BENCH := build/bench
BENCH_TEST_TIME ?=
TEST_TIME_JOBS ?= 2
bench: deps
	@mkdir -p $(BENCH)
	@echo "building the benchmarks (log: $(BENCH)/build.log)"
	@( cmake --preset x86 && cmake --build --preset x86 -j $(JOBS) --target bench_x86 && \
	   cmake --preset x64 && cmake --build --preset x64 -j $(JOBS) --target bench_x64 bench_e2e_floor \
	     tansyflash Tansy && cmake --build --preset x86 -j $(JOBS) --target brindlectl Brindle ) \
	  >$(BENCH)/build.log 2>&1 || { tail -n 40 $(BENCH)/build.log; exit 1; }
	@echo "running them (about a minute)"
	@build/x64/bin/bench_x64 --benchmark_out=$(BENCH)/x64.json --benchmark_out_format=json \
	  >$(BENCH)/x64.log 2>&1 || { tail -n 20 $(BENCH)/x64.log; exit 1; }
	@build/x86/bin/bench_x86 --out=$(BENCH)/x86.json
	@echo "timing the tools end to end against their floors"
	@python3 bench/tools_e2e.py $(CURDIR) $(BENCH)/e2e.json >$(BENCH)/e2e.log 2>&1 || { tail -n 20 $(BENCH)/e2e.log; exit 1; }
	@if [ "$(BENCH_TEST_TIME)" = refresh ] || [ ! -f $(BENCH)/test_time.json ]; then \
	  echo "timing make test and make check-sanitize in a fresh clone on two cores"; \
	  echo "(about 15 minutes, once; BENCH_TEST_TIME=refresh to redo)"; \
	  bench/test_time.sh $(CURDIR)/$(BENCH)/test_time.json $(TEST_TIME_JOBS) >$(BENCH)/test_time.log 2>&1 || \
	    { tail -n 20 $(BENCH)/test_time.log; exit 1; }; \
	fi
	@python3 bench/table.py $(BENCH)/x64.json $(BENCH)/x86.json $(BENCH)/test_time.json $(BENCH)/e2e.json

clean:
	rm -rf build
