# The package for users of the overlay: a zip with the plugin library, the host library it
# is linked against, and a short text on what they are. `make package` builds it from the
# Windows build; in any other build, `cpack` makes the same zip of that system's libraries.
# Its files are the install component `plugin`, which a plain `cmake --install` (the tree for
# plugin authors, cmake/install.cmake) leaves out. Included after the targets are defined.
include_guard(GLOBAL)

# Only the libraries themselves, side by side: no import libraries, no programs, no tests.
install(TARGETS Veltrane VeltraneHost
  RUNTIME DESTINATION . COMPONENT plugin EXCLUDE_FROM_ALL
  LIBRARY DESTINATION . COMPONENT plugin EXCLUDE_FROM_ALL NAMELINK_SKIP
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT plugin EXCLUDE_FROM_ALL)

if(WIN32)
  set(VELTRANE_PACKAGE_PLUGIN_FILE "Veltrane.dll")
  set(VELTRANE_PACKAGE_HOST_FILE "VeltraneHost.dll")
else()
  set(VELTRANE_PACKAGE_PLUGIN_FILE "libVeltrane${CMAKE_SHARED_LIBRARY_SUFFIX}")
  set(VELTRANE_PACKAGE_HOST_FILE "libVeltraneHost${CMAKE_SHARED_LIBRARY_SUFFIX}")
endif()

string(CONCAT VELTRANE_PACKAGE_README
  "Veltrane ${PROJECT_VERSION}\n"
  "\n"
  "An overlay plugin for the breakout mode of a game-modding host. Each rendered frame it\n"
  "shows the tiles of the attacked half that are worth shooting at for the ball's charge,\n"
  "where the ball will come down and whether that landing will damage the tile, the\n"
  "ball's charge figures, and the broken tiles. It keeps no files and has no settings.\n"
  "\n"
  "Files\n"
  "  ${VELTRANE_PACKAGE_PLUGIN_FILE}\n"
  "      The plugin. The host loads it and creates the plugin through its exports\n"
  "      (exports, getPlugin, deleteMe).\n"
  "  ${VELTRANE_PACKAGE_HOST_FILE}\n"
  "      The host interface library the plugin is linked against; keep it in the same\n"
  "      folder as the plugin.\n"
  "\n"
  "  LICENSE\n"
  "      The MIT licence, under which Veltrane is released.\n"
  "\n"
  "Both libraries carry their own C and C++ runtime; nothing else needs to be installed.\n")
if(WIN32)
  # Read on Windows, so Windows line ends.
  string(REPLACE "\n" "\r\n" VELTRANE_PACKAGE_README "${VELTRANE_PACKAGE_README}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/package-files/README.txt "${VELTRANE_PACKAGE_README}")
install(FILES ${PROJECT_BINARY_DIR}/package-files/README.txt DESTINATION . COMPONENT plugin EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Veltrane)
set(CPACK_PACKAGE_VENDOR Veltrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Breakout overlay plugin for a game-modding host")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# The zip holds the component `plugin` alone.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};Veltrane;plugin;/")
# One folder inside the zip, named like the zip, so that unpacking never scatters files.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Debug information stays in the build tree; users get the lean libraries.
set(CPACK_STRIP_FILES ON)
include(CPack)
