# Install rules: the libraries (shared and static, decoder and encoder), the
# public headers, pkg-config files (zorvik, zorvikenc), a CMake package
# (find_package(zorvik) gives zorvik::zorvikdcmp, zorvik::zorvikdcmp_static,
# zorvik::zorvikenc and zorvik::zorvikenc_static), the tool and its manual.
include(CMakePackageConfigHelpers)

# The C++ runtime that the static archives need when a C program links them
# (libstdc++ and libm with GCC): what a C++ link adds beyond a C link.
set(ZORVIK_CXX_RUNTIME "")
foreach(lib ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT lib IN_LIST ZORVIK_CXX_RUNTIME)
    list(APPEND ZORVIK_CXX_RUNTIME ${lib})
  endif()
endforeach()
target_link_libraries(zorvikdcmp_static INTERFACE ${ZORVIK_CXX_RUNTIME})
if(TARGET zorvikenc_static)
  target_link_libraries(zorvikenc_static INTERFACE ${ZORVIK_CXX_RUNTIME})
endif()

# The shared libraries export their own functions only, with symbol versions.
if(NOT WIN32 AND NOT APPLE)
  foreach(library zorvikdcmp zorvikenc)
    if(TARGET ${library})
      set(map ${CMAKE_CURRENT_LIST_DIR}/${library}.map)
      set_property(TARGET ${library} APPEND PROPERTY LINK_OPTIONS "-Wl,--version-script=${map}")
      set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS ${map})
    endif()
  endforeach()
endif()

set(ZORVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zorvik)
set(ZORVIK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Only the static archives where there are no shared libraries (Emscripten).
set(ZORVIK_EXPORTED_TARGETS "")
foreach(library zorvikdcmp zorvikdcmp_static zorvikenc zorvikenc_static)
  if(TARGET ${library})
    list(APPEND ZORVIK_EXPORTED_TARGETS ${library})
  endif()
endforeach()
# Everything the install rules below copy, so that a package script can
# build just that (and not the tests) before installing.
add_custom_target(zorvik_installed)
add_dependencies(zorvik_installed ${ZORVIK_EXPORTED_TARGETS})
if(TARGET zorvik)
  add_dependencies(zorvik_installed zorvik)
endif()
if(TARGET zorvik_msvc_import_libs)
  add_dependencies(zorvik_installed zorvik_msvc_import_libs)
endif()

install(TARGETS ${ZORVIK_EXPORTED_TARGETS} EXPORT zorvikTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zorvik/dcmp.h ${PROJECT_SOURCE_DIR}/include/zorvik/platform.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorvik)
if(TARGET zorvikenc_static)
  install(FILES ${PROJECT_SOURCE_DIR}/include/zorvik/enc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zorvik)
endif()
if(TARGET zorvik)
  install(TARGETS zorvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tools/zorvik/zorvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
set(ZORVIK_PC_RUNTIME "")
foreach(lib ${ZORVIK_CXX_RUNTIME})
  string(APPEND ZORVIK_PC_RUNTIME " -l${lib}")
endforeach()
string(STRIP "${ZORVIK_PC_RUNTIME}" ZORVIK_PC_RUNTIME)
set(ZORVIK_PC_REQUIRES "")
if(ZORVIK_WITH_ALSA)
  set(ZORVIK_PC_REQUIRES "alsa")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zorvik.pc.in ${PROJECT_BINARY_DIR}/zorvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zorvik.pc DESTINATION ${ZORVIK_PKGCONFIG_DIR})
if(TARGET zorvikenc_static)
  set(ZORVIK_ENC_PC_REQUIRES "")
  if(ZORVIK_HAVE_SOXR)
    set(ZORVIK_ENC_PC_REQUIRES ", soxr")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/zorvikenc.pc.in ${PROJECT_BINARY_DIR}/zorvikenc.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/zorvikenc.pc DESTINATION ${ZORVIK_PKGCONFIG_DIR})
endif()

# The tool's end-to-end tests install into a temporary prefix and build the
# C example against it with this build's compiler and flags.
if(TARGET test_tool AND TARGET zorvik-make-example)
  target_compile_definitions(test_tool PRIVATE
    ZORVIK_C_COMPILER="${CMAKE_C_COMPILER}"
    ZORVIK_C_FLAGS="${CMAKE_C_FLAGS}"
    ZORVIK_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
    ZORVIK_CXX_FLAGS="${CMAKE_CXX_FLAGS}"
    ZORVIK_EXE_LINKER_FLAGS="${CMAKE_EXE_LINKER_FLAGS}"
    ZORVIK_CMAKE_COMMAND="${CMAKE_COMMAND}"
    ZORVIK_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    ZORVIK_MAKE_EXAMPLE_PATH="$<TARGET_FILE:zorvik-make-example>")
  add_dependencies(test_tool zorvik-make-example)
endif()
