# Cross-compiles for 64-bit Windows (x86_64) with Debian's MinGW-w64 toolchain; the rest is in
# mingw-w64.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUILLOCK_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
