# The POSIX file primitives against real files, directories, limits and file
# systems, each failure made for real (in a child process where it changes
# the process). The writer runs on a machine that has real files and no
# display.
file(GLOB POSIXFILES_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posixfiles/*.cpp)
add_executable(posixfiles_tests ${POSIXFILES_TEST_SOURCES}
  ${CMAKE_SOURCE_DIR}/src/console/terminal/PosixFiles.cpp)
target_include_directories(posixfiles_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(posixfiles_tests PRIVATE
  -Wl,--start-group korvid_program korvid_screens korvid_console_core -Wl,--end-group
  GTest::gtest GTest::gtest_main Threads::Threads)
add_test(NAME posixfiles_tests COMMAND posixfiles_tests)
