# The lifecycle soak: the plugin library opened, used and closed again many times by a
# host that links only the host library. A short run belongs to every test run; the full
# one is `make soak`.
add_executable(veltrane_soak ${PROJECT_SOURCE_DIR}/tests/soak/soak.cpp)
target_link_libraries(veltrane_soak PRIVATE VeltraneHost ${CMAKE_DL_LIBS})
# A host: the host's side of the stand-in (world/) as well as the SDK.
target_include_directories(veltrane_soak PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(veltrane_soak Veltrane)
if(NOT WIN32)
  set_target_properties(veltrane_soak PROPERTIES BUILD_RPATH "$ORIGIN")
  add_test(NAME lifecycle_soak_short
           COMMAND veltrane_soak $<TARGET_FILE:Veltrane> --cycles 500 --reference-cycle 100)
endif()
if(VELTRANE_SANITIZE)
  # UBSan's check of the dynamic type at a virtual call needs the type information of the
  # plugin's base class, which lives in the plugin library; a host that opens the library
  # by path does not link it.
  target_compile_options(veltrane_soak PRIVATE -fno-sanitize=vptr)
endif()
