# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVELTRANE_TESTS=OFF
# The posix-threads flavour of the compiler, because the win32 flavour has no std::thread
# or std::mutex. The top-level CMakeLists links the C and C++ runtimes statically, so the
# DLLs and the programs run with nothing but the system's own DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTRANE_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VELTRANE_MINGW_TRIPLE}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELTRANE_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELTRANE_MINGW_TRIPLE}-windres REQUIRED)

# The simulator needs two header-only libraries (JSON and command-line parsing) that Debian
# installs for the build machine only. Their headers are plain C++, so the Windows build
# may use them, but /usr/include as a whole must stay out of its search path (glibc's C
# headers would shadow MinGW's). So a small prefix in the build tree holds links to just
# those two packages, and it is the only place besides the MinGW sysroot where find_package
# and find_path may look.
set(VELTRANE_MINGW_SHIM "${CMAKE_BINARY_DIR}/mingw-shim")
foreach(link
    "include/nlohmann=/usr/include/nlohmann"
    "include/CLI=/usr/include/CLI"
    "share/cmake/nlohmann_json=/usr/share/cmake/nlohmann_json"
    "share/cmake/CLI11=/usr/share/cmake/CLI11")
  string(REPLACE "=" ";" link "${link}")
  list(GET link 0 name)
  list(GET link 1 target)
  if(EXISTS "${target}" AND NOT EXISTS "${VELTRANE_MINGW_SHIM}/${name}")
    get_filename_component(parent "${VELTRANE_MINGW_SHIM}/${name}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${target}" "${VELTRANE_MINGW_SHIM}/${name}" SYMBOLIC)
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${VELTRANE_MINGW_TRIPLE} "${VELTRANE_MINGW_SHIM}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A DLL without export marks (the host stand-in) exports every symbol it defines, and with
# a static runtime that would include the unwinder and the threads library, which the
# linker does not leave out on its own: every DLL linked against it would then find
# _Unwind_Resume twice. (Not "ALL": CMake links a target's own objects as an archive too.)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--exclude-libs,libgcc_eh.a:libpthread.a:libwinpthread.a")
