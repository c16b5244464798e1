# Cross-compiles for 32-bit Windows (i686) with Debian's MinGW-w64 toolchain; the rest is in
# mingw-w64.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUILLOCK_MINGW_TRIPLET i686-w64-mingw32)
# A 32-bit program may use the whole 4 GiB of addresses that a 64-bit Windows gives it, not only
# the lower 2 GiB.
set(QUILLOCK_MINGW_EXE_LINKER_FLAGS -Wl,--large-address-aware)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
