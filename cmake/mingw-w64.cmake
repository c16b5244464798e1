# Cross-compiles for Windows with Debian's MinGW-w64 toolchain: the body shared by the two
# architectures' toolchain files, mingw-w64-x86_64.cmake and mingw-w64-i686.cmake, which set
# CMAKE_SYSTEM_PROCESSOR and QUILLOCK_MINGW_TRIPLET and include this one.
#
#   cmake -S . -B build-win -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#       -DQUILLOCK_WINDOWS_PREFIX="$OPENSSL_PREFIX;$GTEST_PREFIX;$QT_PREFIX"
#
# packaging/windows/deps.sh builds those prefixes (one set per architecture) and prints them.
# Libraries and CMake packages are looked up only there (and in the toolchain's own Windows
# folder), never among the Linux libraries of this machine.

set(CMAKE_SYSTEM_NAME Windows)

# The -posix compilers: the default (win32-threads) ones have no std::thread, std::mutex or
# std::condition_variable.
set(CMAKE_C_COMPILER ${QUILLOCK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLOCK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLOCK_MINGW_TRIPLET}-windres)
# ar, ranlib, nm, objdump, strip: CMake finds the triplet's own ones from the compiler's name.

# Where the Windows builds of the third-party libraries are. A list; also read from the
# environment so that try_compile projects and a second configure see the same value.
set(QUILLOCK_WINDOWS_PREFIX "$ENV{QUILLOCK_WINDOWS_PREFIX}" CACHE STRING
    "Folders holding the Windows builds of OpenSSL, GoogleTest and Qt (a CMake list)")
if(QUILLOCK_WINDOWS_PREFIX)
    set(ENV{QUILLOCK_WINDOWS_PREFIX} "${QUILLOCK_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLOCK_WINDOWS_PREFIX)

# Search roots: the prefixes (and CMAKE_PREFIX_PATH), then the toolchain's own Windows folder
# (import libraries such as ws2_32 or crypt32). Programs are host programs and come from the
# host; everything else only from the roots.
set(CMAKE_FIND_ROOT_PATH ${QUILLOCK_WINDOWS_PREFIX} ${CMAKE_PREFIX_PATH} /usr/${QUILLOCK_MINGW_TRIPLET})
list(APPEND CMAKE_PREFIX_PATH ${QUILLOCK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cached libcrypto is a static library only: FindOpenSSL then adds the Windows libraries it
# calls (ws2_32, crypt32).
set(OPENSSL_USE_STATIC_LIBS TRUE)

# pkg-config would otherwise answer with the Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")

# Executables carry their own copy of the GCC runtime, the C++ library and winpthread, so
# quillock.exe needs no DLL beyond those of Windows itself. -static rather than
# -static-libgcc -static-libstdc++: the driver adds -lpthread after everything given here, which
# would still pick libwinpthread-1.dll. DLLs (Qt's) are linked as usual and import the shared
# runtime, which is shipped beside them.
#
# No link time in the images' headers (they would differ from one build to the next): the time
# stamp is 0, or SOURCE_DATE_EPOCH where strip rewrites the image for packaging.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp ${QUILLOCK_MINGW_EXE_LINKER_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")

# The Windows Qt runs this machine's moc, rcc and uic (Debian's qt6-base-dev-tools, the same Qt
# version) and finds their CMake packages here.
set(QT_HOST_PATH /usr CACHE PATH "Prefix of the host Qt whose tools the Windows Qt uses")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
    "CMake package folder of the host Qt")

# ctest, try_run and gtest_discover_tests start Windows programs through Wine.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/wine-run.sh" ABSOLUTE)
