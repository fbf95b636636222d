# The package for plugin authors, as `cmake --install` lays it out:
#   include/veltrane/host/   the SDK's headers (include/veltrane goes on the include path, so
#                            that a plugin includes "host/plugin_sdk.h" as in this tree)
#   lib/                     libVeltraneHost.so.1 (the host stand-in), libVeltranePluginBase.a
#                            (PluginBase's members), cmake/Veltrane/ and pkgconfig/veltrane.pc
#   bin/                     veltrane-sim, and beside it libVeltrane.so, the plugin it plays
#                            when given none
# find_package(Veltrane) gives Veltrane::PluginSdk and Veltrane::Simulator, the names that
# add_subdirectory gives as well. Included after the targets are defined.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(VELTRANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Veltrane)
set(VELTRANE_PACKAGE_TARGETS VeltraneHost VeltranePluginBase VeltranePluginSdk)
if(TARGET veltrane-sim)
  list(APPEND VELTRANE_PACKAGE_TARGETS veltrane-sim)
endif()

install(TARGETS ${VELTRANE_PACKAGE_TARGETS} EXPORT VeltraneTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${VELTRANE_SDK_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/veltrane/host)

if(TARGET veltrane-sim)
  # The simulator plays the plugin beside it when given no --plugin.
  install(TARGETS Veltrane
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

install(EXPORT VeltraneTargets NAMESPACE Veltrane:: DESTINATION ${VELTRANE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/package/VeltraneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package-config/VeltraneConfig.cmake
  INSTALL_DESTINATION ${VELTRANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package-config/VeltraneConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/package-config/VeltraneConfig.cmake
  ${PROJECT_BINARY_DIR}/package-config/VeltraneConfigVersion.cmake
  DESTINATION ${VELTRANE_CMAKE_DIR})

# pkg-config finds the prefix from where the file lies, so the tree can be moved.
file(RELATIVE_PATH VELTRANE_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" VELTRANE_PC_TO_PREFIX "${VELTRANE_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/veltrane.pc.in ${PROJECT_BINARY_DIR}/package-config/veltrane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package-config/veltrane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/Veltrane)
