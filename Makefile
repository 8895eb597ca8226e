# The two commands of the README: `make demo` and `make test`. Both install what is missing
# (scripts/deps), configure, build what they run and run it: the demo builds the libraries and the
# command lines only (CMake target `programs`), the tests add the test suite (`test_suite`), the
# benchmarks are built by `make bench` (`benchmarks`); `make build` builds everything.
BUILD_DIR  ?= build
ASAN_DIR   ?= build-asan
FUZZ_DIR   ?= build-fuzz
BUILD_TYPE ?= RelWithDebInfo
WERROR     ?= ON
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
DEB_DIR    ?= build-deb

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DWERROR=$(WERROR)

.PHONY: all deps configure build test demo asan fuzz bench install deb clean

all: build

deps:
	@scripts/deps

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: $(BUILD_DIR)/build.ninja

build: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target test_suite
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target programs
	@scripts/demo $(BUILD_DIR)

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang; not part of `make test`).
fuzz:
	@scripts/deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(CMAKE_FLAGS) -DFUZZ=ON -DBUILD_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)

bench: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bin/bench_*; do echo "== $$b"; $$b; done

# Installs the libraries, headers, pkg-config and CMake files, command lines, templates and manual
# pages under PREFIX (default /usr/local), staged under DESTDIR when it is set.
install: deps configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target programs
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian packages (CPack), in $(DEB_DIR)/: libtapevault1, libtapevault-dev, tapevault,
# libinvoprint1, invoprint-data, libinvoprint-dev, invoprint. Compiled with Debian's hardening
# flags (dpkg-buildflags) and linked with full RELRO; a compiler warning does not stop the packages.
deb:
	@scripts/deps deb
	cmake -S . -B $(DEB_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr -DFISCAL_DEB=ON -DBUILD_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now" \
	  -DCMAKE_MODULE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now"
	cmake --build $(DEB_DIR) -j $(JOBS) --target programs
	cd $(DEB_DIR) && cpack -G DEB
	@ls $(DEB_DIR)/*.deb

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(DEB_DIR)
