# Shared part of the MinGW-w64 toolchain files; ZORVIK_MINGW_TRIPLET names the target.
set(CMAKE_SYSTEM_NAME Windows)
if(ZORVIK_MINGW_TRIPLET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()
set(CMAKE_C_COMPILER ${ZORVIK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZORVIK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZORVIK_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ZORVIK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Executables run under Wine (tests, the code generators of the build).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# The C and C++ runtimes and winpthread are linked in: a program or DLL of
# this build imports only system DLLs.
# The headers state the real minimum, Windows Vista (6.0): the runtime
# imports GetTickCount64, which older systems lack.
set(ZORVIK_MINGW_LINK "-static -static-libgcc -static-libstdc++")
string(APPEND ZORVIK_MINGW_LINK " -Wl,--major-os-version,6,--minor-os-version,0")
string(APPEND ZORVIK_MINGW_LINK " -Wl,--major-subsystem-version,6,--minor-subsystem-version,0")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${ZORVIK_MINGW_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${ZORVIK_MINGW_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${ZORVIK_MINGW_LINK}")
