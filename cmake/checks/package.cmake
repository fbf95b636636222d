# The package for plugin authors, checked the way an author uses it: the tree installed into
# a scratch prefix under the build directory, its SDK headers compiled one by one, and the
# example plugin (examples/hello-plugin) built against it with find_package, with pkg-config,
# and through add_subdirectory of this source tree, and played each time.
option(VELTRANE_PACKAGE_CHECK_FULL
  "The package check builds the simulator through add_subdirectory too, and runs the example's tests there" OFF)
if(VELTRANE_SIM AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND NOT VELTRANE_SANITIZE)
  add_test(NAME package_builds_and_plays_the_example
    COMMAND ${CMAKE_COMMAND}
      -DVELTRANE_BUILD_DIR=${PROJECT_BINARY_DIR}
      -DVELTRANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${PROJECT_BINARY_DIR}/package-check
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DCXX_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
      -DFULL_SUBDIRECTORY=${VELTRANE_PACKAGE_CHECK_FULL}
      -P ${PROJECT_SOURCE_DIR}/cmake/package/check_package.cmake)
  # It builds small projects of its own, two jobs at a time.
  set_tests_properties(package_builds_and_plays_the_example PROPERTIES TIMEOUT 3600 PROCESSORS 2)
endif()
