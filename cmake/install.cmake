# Install rules: the library (shared and static), the public headers, a
# pkg-config file, a CMake package (find_package(zorvik) gives
# zorvik::zorvikdcmp and zorvik::zorvikdcmp_static) and the tool.
include(CMakePackageConfigHelpers)

set(ZORVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorvik)
set(ZORVIK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS zorvikdcmp zorvikdcmp_static EXPORT zorvikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zorvik/dcmp.h ${PROJECT_SOURCE_DIR}/include/zorvik/platform.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorvik)
if(TARGET zorvikenc)
  # The encoder: its shared library (the tool's encode command needs it) and header.
  install(TARGETS zorvikenc LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/zorvik/enc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorvik)
endif()
if(TARGET zorvik)
  install(TARGETS zorvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT zorvikTargets NAMESPACE zorvik:: DESTINATION ${ZORVIK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zorvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zorvikConfig.cmake INSTALL_DESTINATION ${ZORVIK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zorvikConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zorvikConfig.cmake ${PROJECT_BINARY_DIR}/zorvikConfigVersion.cmake
  DESTINATION ${ZORVIK_CMAKE_DIR})

# The pkg-config file finds its prefix from its own place, so an installed
# tree can be moved (and installed with --prefix at install time).
file(RELATIVE_PATH ZORVIK_PC_TO_PREFIX /${ZORVIK_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" ZORVIK_PC_TO_PREFIX "${ZORVIK_PC_TO_PREFIX}")
set(ZORVIK_PC_LIBS_PRIVATE "-pthread")
if(ZORVIK_WITH_ALSA)
  string(APPEND ZORVIK_PC_LIBS_PRIVATE " -lasound")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zorvik.pc.in ${PROJECT_BINARY_DIR}/zorvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorvik.pc DESTINATION ${ZORVIK_PKGCONFIG_DIR})

# The tool's end-to-end tests install into a temporary prefix and build the
# C example against it with this build's compiler and flags.
if(TARGET test_tool)
  target_compile_definitions(test_tool PRIVATE
    ZORVIK_C_COMPILER="${CMAKE_C_COMPILER}"
    ZORVIK_C_FLAGS="${CMAKE_C_FLAGS}"
    ZORVIK_EXE_LINKER_FLAGS="${CMAKE_EXE_LINKER_FLAGS}"
    ZORVIK_CMAKE_COMMAND="${CMAKE_COMMAND}"
    ZORVIK_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    ZORVIK_MAKE_EXAMPLE_PATH="$<TARGET_FILE:zorvik-make-example>")
  add_dependencies(test_tool zorvik-make-example)
endif()
