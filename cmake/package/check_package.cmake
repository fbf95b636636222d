# Checks the installed package as a plugin author meets it (run by cmake/checks/package.cmake):
#   cmake -DVELTRANE_BUILD_DIR=… -DVELTRANE_SOURCE_DIR=… -DWORK_DIR=… -DGENERATOR=… -DCXX=…
#         [-DCXX_LAUNCHER=…] [-DFULL_SUBDIRECTORY=ON] -P check_package.cmake
# Everything it writes is under WORK_DIR, which it empties first.
cmake_minimum_required(VERSION 3.20)

set(prefix ${WORK_DIR}/prefix)
set(example ${VELTRANE_SOURCE_DIR}/examples/hello-plugin)
set(compiler_args -DCMAKE_CXX_COMPILER=${CXX})
if(CXX_LAUNCHER)
  list(APPEND compiler_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CXX_LAUNCHER})
endif()

# Runs a command; on failure prints what it said and stops the check with `what`.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# --- The page that teaches it shows the example's files as they are --------------------------
file(READ ${VELTRANE_SOURCE_DIR}/docs/writing-a-plugin.md page)
foreach(file hello_plugin.cpp CMakeLists.txt hello.json)
  file(READ ${example}/${file} text)
  string(FIND "${page}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "docs/writing-a-plugin.md does not show examples/hello-plugin/${file} as it is")
  endif()
endforeach()

# --- The page's own commands, run as a reader runs them ------------------------------------
# Every command block of the page that works on hello-plugin/, in order, from the folder that
# holds a copy of the example, with $HOME/veltrane the prefix installed below. Run after the
# install (see "The page's commands" further down).
set(page_commands "")
set(block "")
set(in_block OFF)
file(STRINGS ${VELTRANE_SOURCE_DIR}/docs/writing-a-plugin.md page_lines)
foreach(line IN LISTS page_lines)
  if(line MATCHES "^```")
    if(in_block)
      # A block without a language that works on the example is a reader's commands.
      if(plain AND block MATCHES "hello-plugin")
        string(APPEND page_commands "${block}")
      endif()
      set(in_block OFF)
    else()
      set(in_block ON)
      set(block "")
      if(line STREQUAL "```")
        set(plain ON)
      else()
        set(plain OFF)
      endif()
    endif()
  elseif(in_block)
    string(APPEND block "${line}\n")
  endif()
endforeach()
if(NOT page_commands MATCHES "veltrane-sim" OR NOT page_commands MATCHES "ctest")
  message(FATAL_ERROR "docs/writing-a-plugin.md has no commands that build, play and test hello-plugin/")
endif()

# --- The installed tree ---------------------------------------------------------------------
run("cmake --install" ${CMAKE_COMMAND} --install ${VELTRANE_BUILD_DIR} --prefix ${prefix})

# The same layout whatever GNUInstallDirs chose for lib/ on this system (lib, lib64, …).
file(GLOB_RECURSE config LIST_DIRECTORIES false ${prefix}/VeltraneConfig.cmake)
if(NOT config MATCHES "^${prefix}/lib[^;]*/cmake/Veltrane/VeltraneConfig.cmake$")
  message(FATAL_ERROR "no lib/cmake/Veltrane/VeltraneConfig.cmake (alone) in ${prefix}: ${config}")
endif()
get_filename_component(libdir ${config}/../../.. ABSOLUTE)
foreach(file
    bin/veltrane-sim
    bin/libVeltrane.so
    ${libdir}/libVeltraneHost.so.1
    ${libdir}/libVeltraneHost.so
    ${libdir}/libVeltranePluginBase.a
    ${libdir}/cmake/Veltrane/VeltraneConfigVersion.cmake
    ${libdir}/cmake/Veltrane/VeltraneTargets.cmake
    ${libdir}/pkgconfig/veltrane.pc
    share/doc/Veltrane/LICENSE)
  get_filename_component(path ${file} ABSOLUTE BASE_DIR ${prefix})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "the installed tree has no ${file}")
  endif()
endforeach()

# A plugin sees the SDK's headers and nothing of the host's side.
file(GLOB headers RELATIVE ${prefix}/include ${prefix}/include/*/*/* ${prefix}/include/*/*)
list(SORT headers)
set(sdk_headers veltrane/host veltrane/host/canvas.h veltrane/host/console.h veltrane/host/game_wrapper.h
    veltrane/host/plugin_sdk.h veltrane/host/types.h veltrane/host/wrappers.h)
if(NOT headers STREQUAL sdk_headers)
  message(FATAL_ERROR "the installed headers are\n  ${headers}\ninstead of\n  ${sdk_headers}")
endif()
# Each one compiles on its own, with nothing but the installed tree on the include path.
foreach(header ${headers})
  if(header MATCHES "^veltrane/(host/.*\\.h)$")
    string(MAKE_C_IDENTIFIER ${CMAKE_MATCH_1} name)
    file(WRITE ${WORK_DIR}/headers/${name}.cpp "#include \"${CMAKE_MATCH_1}\"\n")
    run("${header} on its own" ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror
        -DVELTRANE_BUILDING_PLUGIN -I${prefix}/include/veltrane ${WORK_DIR}/headers/${name}.cpp)
  endif()
endforeach()

find_program(READELF readelf)
if(READELF)
  execute_process(COMMAND ${READELF} -d ${libdir}/libVeltraneHost.so.1 OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "SONAME[^\n]*\\[libVeltraneHost\\.so\\.1\\]")
    message(FATAL_ERROR "libVeltraneHost.so.1 does not carry its versioned name:\n${dynamic}")
  endif()
  # No search path of the plugin or the simulator, built or installed, has an empty entry:
  # the loader would take it for the current directory, where anyone may put a library.
  foreach(binary ${VELTRANE_BUILD_DIR}/bin/libVeltrane.so ${VELTRANE_BUILD_DIR}/bin/veltrane-sim
                 ${prefix}/bin/libVeltrane.so ${prefix}/bin/veltrane-sim)
    execute_process(COMMAND ${READELF} -d ${binary} OUTPUT_VARIABLE dynamic)
    if(dynamic MATCHES "R(UN)?PATH\\)[^\n]*\\[([^]\n]*)\\]")
      set(path ${CMAKE_MATCH_2})
      if(":${path}:" MATCHES "::")
        message(FATAL_ERROR "${binary} searches the current directory: its search path is [${path}]")
      endif()
    endif()
  endforeach()
endif()

# --- The page's commands ---------------------------------------------------------------------
set(reader ${WORK_DIR}/reader)
file(MAKE_DIRECTORY ${reader}/home)
file(COPY ${example} DESTINATION ${reader})
file(CREATE_LINK ${prefix} ${reader}/home/veltrane SYMBOLIC)
file(WRITE ${reader}/commands.sh "set -eu\n${page_commands}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${reader}/home CXX=${CXX} sh ${reader}/commands.sh
                WORKING_DIRECTORY ${reader} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the commands of docs/writing-a-plugin.md failed (${status}):\n${page_commands}\n${said}")
endif()
# The console lines the page shows are the ones the play printed.
string(FIND "${page}" "```\nHello from a plugin!\nTouches so far: 1\nTouches so far: 2\n```" shown)
string(FIND "${said}" "Hello from a plugin!\nTouches so far: 1\nTouches so far: 2\n" printed)
if(shown EQUAL -1 OR printed EQUAL -1)
  message(FATAL_ERROR "the console lines the page shows are not the ones its commands print:\n${said}")
endif()
foreach(file build/hello.trace.jsonl build/pictures/replay.html)
  if(NOT EXISTS ${reader}/hello-plugin/${file})
    message(FATAL_ERROR "the page's commands did not write hello-plugin/${file}")
  endif()
endforeach()
# The trace kept again by the page's last command is the one the example keeps.
file(READ ${reader}/hello-plugin/expected.trace.jsonl kept_again)
file(READ ${example}/expected.trace.jsonl kept)
if(NOT kept_again STREQUAL kept)
  message(FATAL_ERROR "the trace the page's commands keep is not examples/hello-plugin/expected.trace.jsonl")
endif()

# --- The example through find_package ------------------------------------------------------
set(build ${WORK_DIR}/find-package)
run("configuring the example against the installed prefix"
    ${CMAKE_COMMAND} -S ${example} -B ${build} -G ${GENERATOR} ${compiler_args}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
file(STRINGS ${build}/CMakeCache.txt found REGEX "^Veltrane_DIR:")
if(NOT found STREQUAL "Veltrane_DIR:PATH=${libdir}/cmake/Veltrane")
  message(FATAL_ERROR "find_package found another Veltrane: ${found}")
endif()
file(READ ${build}/CTestTestfile.cmake tests)
string(FIND "${tests}" "\"${prefix}/bin/veltrane-sim\" \"--plugin\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "Veltrane::Simulator is not the installed veltrane-sim:\n${tests}")
endif()
run("building the example against the installed prefix" ${CMAKE_COMMAND} --build ${build} -j2)
run("the example's tests against the installed prefix"
    ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure)

# A line of one frame moved by a pixel: the installed simulator says so, status 5, with the
# frame and both values.
file(READ ${example}/expected.trace.jsonl trace)
string(REPLACE "{\"frame\":3,\"t\":0.300000,\"ops\":[[\"color\",255,220,0,255],[\"pos\",40.000,40.000],[\"text\",\"Touches: 0\",2.000,2.000],[\"line\",40.000,"
               "{\"frame\":3,\"t\":0.300000,\"ops\":[[\"color\",255,220,0,255],[\"pos\",40.000,40.000],[\"text\",\"Touches: 0\",2.000,2.000],[\"line\",41.000,"
               moved "${trace}")
if(moved STREQUAL trace)
  message(FATAL_ERROR "the example's trace has no frame 3 as the check expects: ${example}/expected.trace.jsonl")
endif()
file(WRITE ${WORK_DIR}/moved.trace.jsonl "${moved}")
execute_process(COMMAND ${prefix}/bin/veltrane-sim --plugin ${build}/libhello_plugin.so
                        --expect ${WORK_DIR}/moved.trace.jsonl ${example}/hello.json
                RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 5 OR NOT said MATCHES "frame 3" OR NOT said MATCHES "expected 41.000, came 40.000")
  message(FATAL_ERROR "a line moved by a pixel is not told (status ${status}):\n${said}")
endif()

# --- The example through pkg-config, played by the installed simulator ----------------------
find_program(PKG_CONFIG NAMES pkgconf pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${libdir}/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs veltrane
    RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs veltrane failed:\n${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(build ${WORK_DIR}/pkg-config)
  file(MAKE_DIRECTORY ${build})
  run("building the example with pkg-config's flags"
      ${CXX} -shared -fPIC -fvisibility=hidden -o ${build}/libhello_plugin.so ${example}/hello_plugin.cpp ${flags})
  run("the installed veltrane-sim playing the example"
      ${prefix}/bin/veltrane-sim --plugin ${build}/libhello_plugin.so
      --expect ${example}/expected.trace.jsonl ${example}/hello.json)
endif()

# --- The example with this source tree added as a subdirectory ------------------------------
# Configured as a plugin author's project does it: Veltrane builds its SDK and simulator
# under the same target names, and none of its own tests. Built are the plugin and the SDK
# it links, which it plays in the installed simulator; building the simulator a second time
# too (some sixty sources) asks for FULL_SUBDIRECTORY.
set(build ${WORK_DIR}/add-subdirectory)
run("configuring the example with Veltrane as a subdirectory"
    ${CMAKE_COMMAND} -S ${example} -B ${build} -G ${GENERATOR} ${compiler_args}
    -DVELTRANE_SOURCE_DIR=${VELTRANE_SOURCE_DIR} -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
file(STRINGS ${build}/CMakeCache.txt tests_option REGEX "^VELTRANE_TESTS:")
if(NOT tests_option STREQUAL "VELTRANE_TESTS:BOOL=OFF")
  message(FATAL_ERROR "Veltrane as a subdirectory builds its own tests: ${tests_option}")
endif()
# The plugin sees what it sees of an installed package: the SDK's headers, not this tree.
file(GLOB_RECURSE flag_files ${build}/CMakeFiles/hello_plugin.dir/flags.make ${build}/build.ninja)
foreach(flags_file ${flag_files})
  file(STRINGS ${flags_file} includes REGEX "CXX_INCLUDES|INCLUDES = ")
  if(includes MATCHES "-I${VELTRANE_SOURCE_DIR}( |$)" OR NOT includes MATCHES "sdk-include")
    message(FATAL_ERROR "a plugin built beside Veltrane has its source tree on the include path: ${includes}")
  endif()
endforeach()
if(NOT flag_files)
  message(FATAL_ERROR "no compile flags of hello_plugin found under ${build}")
endif()
# The example's test names Veltrane::Simulator: it must be the subdirectory's program.
file(READ ${build}/CTestTestfile.cmake tests)
string(FIND "${tests}" "\"${build}/veltrane/bin/veltrane-sim\" \"--plugin\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "Veltrane::Simulator is not the subdirectory's veltrane-sim:\n${tests}")
endif()
if(FULL_SUBDIRECTORY)
  run("building the example with Veltrane as a subdirectory" ${CMAKE_COMMAND} --build ${build} -j2)
  run("the example's tests with Veltrane as a subdirectory"
      ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure)
else()
  run("building the example with Veltrane as a subdirectory"
      ${CMAKE_COMMAND} --build ${build} -j2 --target hello_plugin)
  run("the installed veltrane-sim playing the example built with Veltrane as a subdirectory"
      ${prefix}/bin/veltrane-sim --plugin ${build}/libhello_plugin.so
      --expect ${example}/expected.trace.jsonl ${example}/hello.json)
endif()

# --- The example with this source tree brought in by FetchContent ----------------------------
# As a plugin author's project does it with a repository's address, here with the tree itself:
# the same targets as add_subdirectory, and the plugin plays as it does everywhere else.
set(build ${WORK_DIR}/fetch-content)
file(MAKE_DIRECTORY ${build}/project)
file(WRITE ${build}/project/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(FetchedHello LANGUAGES CXX)
include(FetchContent)
FetchContent_Declare(Veltrane SOURCE_DIR \"${VELTRANE_SOURCE_DIR}\")
FetchContent_MakeAvailable(Veltrane)
add_library(hello_plugin MODULE \"${example}/hello_plugin.cpp\")
target_link_libraries(hello_plugin PRIVATE Veltrane::PluginSdk)
set_target_properties(hello_plugin PROPERTIES CXX_VISIBILITY_PRESET hidden)
if(NOT TARGET Veltrane::Simulator)
  message(FATAL_ERROR \"FetchContent gives no Veltrane::Simulator\")
endif()
")
run("configuring a project that brings Veltrane in with FetchContent"
    ${CMAKE_COMMAND} -S ${build}/project -B ${build}/build -G ${GENERATOR} ${compiler_args}
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
run("building the example with Veltrane brought in by FetchContent"
    ${CMAKE_COMMAND} --build ${build}/build -j2 --target hello_plugin)
run("the installed veltrane-sim playing the example built with Veltrane brought in by FetchContent"
    ${prefix}/bin/veltrane-sim --plugin ${build}/build/libhello_plugin.so
    --expect ${example}/expected.trace.jsonl ${example}/hello.json)

# --- The SDK's own checks of a plugin class -------------------------------------------------
# VELTRANE_PLUGIN refuses, in words, a class that is not final (its base's destructor is not
# virtual) and one that is no plugin at all.
foreach(mistake "not final" "not a plugin")
  string(MAKE_C_IDENTIFIER "${mistake}" name)
  if(mistake STREQUAL "not final")
    set(class "class Mistaken : public HostSdk::Plugin::PluginBase {};")
    set(words "must be final")
  else()
    set(class "class Mistaken final {};")
    set(words "must derive from HostSdk::Plugin::PluginBase")
  endif()
  file(WRITE ${WORK_DIR}/mistakes/${name}.cpp
       "#include \"host/plugin_sdk.h\"\n${class}\nVELTRANE_PLUGIN(Mistaken, \"Mistaken\", \"1.0\")\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -DVELTRANE_BUILDING_PLUGIN -I${prefix}/include/veltrane
                          ${WORK_DIR}/mistakes/${name}.cpp
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(status EQUAL 0 OR NOT said MATCHES "Mistaken ${words}")
    message(FATAL_ERROR "a plugin class ${mistake} is not refused in words (${status}):\n${said}")
  endif()
endforeach()
