# The live page: the plugin's code, the host stand-in and the simulator's match compiled to
# one WebAssembly module with Debian's Emscripten, and a page that plays a match with it.
#   make web         writes out/web/index.html: one file, module and data inside, that
#                    works opened straight from the disk and loads nothing from the network
#   make web-check   the module against the native build (every bundled scenario's trace,
#                    byte for byte) and the page in headless Chromium, from the pointer and
#                    from the keyboard, as a screen reader reads it
#   make web-bench   the page's frame rate in headless Chromium and the plugin's frame in
#                    WebAssembly against the native one
# `make test` runs web-check after the other tests.
WEB_BUILD ?= $(BUILD)/web
WEB_OUT   ?= out/web

TEST_EXTRA += web-check

.PHONY: web web-deps web-check web-bench

web-deps:
	@scripts/deps.sh web

# Emscripten's optimiser runs on the system's node and finds its modules only there. Its
# system libraries come built with the Debian package (its cache is read-only); nothing is
# written outside the build directory.
EMXX := NODE_PATH=/usr/share/nodejs em++
# Optimised across files at the link (-flto): the plugin's drawing calls into the host
# stand-in (a projection, a canvas call) thousands of times a frame, and a call between
# WebAssembly functions that the optimiser cannot see through costs more than a native one;
# with it the plugin's frame runs about as fast as the native build's (docs/performance.md).
WEB_OPT ?= -O2 -flto
WEB_CXXFLAGS = -std=c++20 $(WEB_OPT) -ffp-contract=off $(WEB_EH) -msimd128 \
  -Wall -Wextra -Wpedantic -Wshadow -Werror -Wno-unused-command-line-argument \
  -include web/compat/bit_cast.h -I. -isystem $(WEB_BUILD)/include -DVELTRANE_BUILDING_PLUGIN
WEB_LDFLAGS = $(WEB_OPT) $(WEB_EH) -msimd128 -sMODULARIZE=1 -sEXPORT_NAME=VeltraneModule -sSINGLE_FILE=1 \
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web,node -sFILESYSTEM=0 \
  -sEXPORTED_RUNTIME_METHODS=cwrap,UTF8ToString -sEXPORTED_FUNCTIONS=_malloc,_free

# The plugin's sources as libVeltrane.so has them, the host stand-in, and the parts of the
# simulator that play a match and draw its scene: no library loading, no files, no cairo.
WEB_SOURCES := $(wildcard plugin/*.cpp arena/*.cpp shot/*.cpp overlay/*.cpp host/*.cpp world/*.cpp) \
  sim/input/json_document.cpp sim/input/input_file.cpp \
  sim/door/plugin_call.cpp sim/door/plugin_exports.cpp \
  $(filter-out sim/match/runner.cpp,$(wildcard sim/match/*.cpp)) \
  sim/output/terminal.cpp sim/output/trace.cpp \
  sim/picture/backdrop.cpp sim/picture/command_painter.cpp sim/picture/view_clip.cpp \
  web/module.cpp web/bench/frame_cost.cpp
WEB_OBJECTS := $(patsubst %.cpp,$(WEB_BUILD)/obj/%.o,$(WEB_SOURCES))
# The simulator's checks report a bad scenario with an exception, which the module catches
# with WebAssembly's own exceptions (Chromium and node run them): Emscripten's catching through
# JavaScript sends every call that may unwind through a JavaScript trampoline and back, some
# 8 % of the plugin's frame in a profile (docs/performance.md).
WEB_EH = -fwasm-exceptions
WEB_PAGE_PARTS := web/index.html web/page.css web/page.js web/keyboard.js web/assemble.js $(wildcard scenarios/*.json)

# The module's sources compile JOBS at a time, as the rest of the build does, also when
# make itself was started without -j (make test, make web-check); a make given -j passes
# on its own job slots instead.
WEB_JOBS = $(if $(filter -j% --jobserver%,$(MAKEFLAGS)),,-j$(JOBS))

web:
	@$(MAKE) $(WEB_JOBS) $(WEB_OUT)/index.html
	@echo "web: open $(WEB_OUT)/index.html in a browser"

$(WEB_BUILD)/include/nlohmann:
	@mkdir -p $(WEB_BUILD)/include
	@ln -sfn /usr/include/nlohmann $@

$(WEB_BUILD)/obj/%.o: %.cpp web/compat/bit_cast.h mk/web.mk | web-deps $(WEB_BUILD)/include/nlohmann
	@mkdir -p $(dir $@)
	@echo "em++ $<"
	@$(EMXX) $(WEB_CXXFLAGS) -MMD -MP -c $< -o $@

-include $(WEB_OBJECTS:.o=.d)

$(WEB_BUILD)/veltrane.js: $(WEB_OBJECTS)
	@echo "linking $@"
	@$(EMXX) $(WEB_LDFLAGS) $(WEB_OBJECTS) -o $@

$(WEB_OUT)/index.html: $(WEB_BUILD)/veltrane.js $(WEB_PAGE_PARTS)
	@mkdir -p $(WEB_OUT)
	@node web/assemble.js $(WEB_BUILD)/veltrane.js $@

web-check: web build-demo
	@node web/tests/agreement.js $(BUILD)/bin/veltrane-sim $(WEB_BUILD)/veltrane.js scenarios/*.json web/bench/busy.json
	@node web/tests/page_test.js $(WEB_OUT)/index.html $(BUILD)/bin/veltrane-sim
	@node web/tests/access_test.js $(WEB_OUT)/index.html $(BUILD)/bin/veltrane-sim
	@node web/tests/session_test.js $(WEB_OUT)/index.html $(BUILD)/bin/veltrane-sim
	@node web/tests/drawing_test.js $(WEB_OUT)/index.html $(BUILD)/bin/veltrane-sim

web-bench: web configure
	@cmake --build $(BUILD) -j$(JOBS) --target veltrane-web-frame-cost
	@node web/bench/bench.js $(WEB_OUT)/index.html $(WEB_BUILD)/veltrane.js $(BUILD)/bin/veltrane-web-frame-cost
