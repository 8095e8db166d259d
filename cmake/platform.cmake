# One platform interface (src/platform/*.h), two implementations: files named
# *_win.cpp are the wrappers over the real Windows services, and the stand-in
# files they replace are left out of a Windows build. dllmain_win.cpp belongs
# to the DLL alone (cmake/windows.cmake), so the static archive has no DllMain.
set(ZORVIK_STANDIN_SOURCES attach global_memory messages)
if(WIN32)
  foreach(name ${ZORVIK_STANDIN_SOURCES})
    list(FILTER ZORVIK_SOURCES EXCLUDE REGEX ".*/platform/${name}\\.cpp$")
  endforeach()
  list(FILTER ZORVIK_SOURCES EXCLUDE REGEX ".*/platform/dllmain_win\\.cpp$")
else()
  list(FILTER ZORVIK_SOURCES EXCLUDE REGEX ".*_win\\.cpp$")
endif()

# CLI11 is header-only: a Windows build takes the host's headers, copied on
# their own so that the rest of /usr/include stays out of the cross build.
if(WIN32 AND NOT TARGET CLI11::CLI11 AND EXISTS /usr/include/CLI/CLI.hpp)
  file(COPY /usr/include/CLI DESTINATION ${PROJECT_BINARY_DIR}/host-headers)
  add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
  target_include_directories(CLI11::CLI11 INTERFACE ${PROJECT_BINARY_DIR}/host-headers)
endif()

# MinGW's <cmath> names M_PI and its kin only when asked to (the tests use them).
if(WIN32)
  add_compile_definitions(_USE_MATH_DEFINES)
endif()
