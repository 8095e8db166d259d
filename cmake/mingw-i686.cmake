# Cross build for 32-bit Windows with MinGW-w64 (posix thread model: the
# win32 model has no std::mutex or std::thread).
set(ZORVIK_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
