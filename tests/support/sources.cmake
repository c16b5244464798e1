# The plain part of tests/support, without a test framework: the tests, the benchmarks and the fuzz
# targets (a project of its own, in fuzz/) build it from this one list.
# The system's parts are *_posix.cpp or *_windows.cpp.
if(WIN32)
    set(QUILLOCK_SUPPORT_SYSTEM windows)
else()
    set(QUILLOCK_SUPPORT_SYSTEM posix)
endif()
set(QUILLOCK_SUPPORT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cores_${QUILLOCK_SUPPORT_SYSTEM}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/one_pass.cpp
)
