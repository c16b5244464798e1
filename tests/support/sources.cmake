# The plain part of tests/support, without a test framework: the tests, the benchmarks and the fuzz
# targets (a project of its own, in fuzz/) build it from this one list.
set(QUILLOCK_SUPPORT_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cores.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/one_pass.cpp
)
