# The Windows build: Veltrane.dll, its host stand-in VeltraneHost.dll and veltrane-sim.exe,
# cross-compiled with MinGW-w64 and checked under wine against the Linux build.
#   make windows         cross-compiles into $(WIN_BUILD)
#   make windows-check   checks the DLL's exports and version resource, plays the bundled
#                        scenarios under wine, comparing console and trace with $(BUILD), and
#                        plays the misbehaving fixture (bin/fixtures/Misbehaving.dll) with
#                        each of its faults, and makes the zip and checks what it holds
#   make package         zips the two DLLs with a short text, for Windows users
# `make test` runs windows-check after the Linux tests.
WIN_BUILD ?= build-win
WIN_CMAKE_FLAGS ?=

TEST_EXTRA += windows-check

.PHONY: windows windows-deps windows-configure windows-check package

windows-deps:
	@scripts/deps.sh windows

# The Windows build has no tests of its own (they need GoogleTest and load libraries the
# POSIX way); the Linux build runs them, and windows-check compares the two builds.
windows-configure: windows-deps
	@cmake -S . -B $(WIN_BUILD) -G "Unix Makefiles" --no-warn-unused-cli \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DVELTRANE_TESTS=OFF -DVELTRANE_WERROR=ON $(WIN_CMAKE_FLAGS) >/dev/null

windows: windows-configure
	@cmake --build $(WIN_BUILD) -j$(JOBS)

# One build after the other: each already uses $(JOBS) jobs.
windows-check: build
	@$(MAKE) --no-print-directory windows
	@scripts/windows-check.sh $(BUILD) $(WIN_BUILD)
	@scripts/windows-package.sh $(WIN_BUILD)

package: windows
	@scripts/windows-package.sh $(WIN_BUILD)
