# The tests of the Windows build, included by tests/CMakeLists.txt in place
# of the POSIX ones. The portable unit tests and the redirected-log tests run
# on the Windows platform; tests/windows/ adds the Windows file services on
# real files, end-to-end runs of the .exe and the drawing on a real console.
# Cross-built on Linux they run under wine (the toolchain file's emulator).

find_package(GTest QUIET)
if(NOT TARGET GTest::gtest)
  # No GoogleTest built for this target (Debian has none for mingw-w64):
  # build it from its sources with the tests.
  set(QWK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  if(NOT EXISTS ${QWK_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest not found: set QWK_GOOGLETEST_SOURCE to its sources")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.25)
    add_subdirectory(${QWK_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest
                     EXCLUDE_FROM_ALL SYSTEM)
  else()
    add_subdirectory(${QWK_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest
                     EXCLUDE_FROM_ALL)
  endif()
endif()
include(GoogleTest)

# The program as the tests start it. Under wine the host's root is drive Z:.
set(QWK_PROGRAM_PATH "$<TARGET_FILE:qwkassign>")
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
  set(QWK_PROGRAM_PATH "Z:${QWK_PROGRAM_PATH}")
endif()

add_library(qwk_test_support STATIC
  support/temp_dir.cpp
  support/fake_terminal.cpp
  support/host_files.cpp
  support/sample_host.cpp
  support/run_program.cpp)
target_include_directories(qwk_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(qwk_test_support PRIVATE ${QWK_WARNINGS})
target_compile_definitions(qwk_test_support PUBLIC QWK_PROGRAM="${QWK_PROGRAM_PATH}")
# The tests reach into every layer.
set(QWK_ALL_LAYERS qwk_driver qwk_listing qwk_progress qwk_numbering qwk_console qwk_recordfile
    qwk_failure qwk_platform qwk_text)
target_link_libraries(qwk_test_support PUBLIC GTest::gtest ${QWK_ALL_LAYERS})

function(qwk_windows_test_binary name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${QWK_WARNINGS})
  target_link_libraries(${name} PRIVATE qwk_test_support ${QWK_ALL_LAYERS} GTest::gtest_main)
  add_dependencies(${name} qwkassign)
endfunction()

# The unit tests that need nothing of POSIX. (record_file_test uses fcntl,
# fork and chmod; its Windows counterpart is in tests/windows/.)
qwk_windows_test_binary(qwk_unit_tests
  unit/console_test.cpp
  unit/cp437_test.cpp
  unit/driver_test.cpp
  unit/fault_sweep_test.cpp
  unit/listing_test.cpp
  unit/numbering_test.cpp
  unit/progress_display_test.cpp
  unit/terminal_view_test.cpp)
gtest_discover_tests(qwk_unit_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 90)

# The Windows file services, and the .exe run end to end, without a console.
file(GLOB QWK_WINDOWS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/*_test.cpp)
qwk_windows_test_binary(qwk_windows_tests e2e/log_test.cpp e2e/numbering_run_test.cpp ${QWK_WINDOWS_TESTS})
gtest_discover_tests(qwk_windows_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 90)

# The drawing on a real console, which the tests share with the program and
# read back cell by cell. Under wine a console exists only on a terminal, so
# they run inside a pseudo-terminal made by script(1).
file(GLOB QWK_CONSOLE_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/windows/console/*_test.cpp)
if(QWK_CONSOLE_TESTS)
  qwk_windows_test_binary(qwk_windows_console_tests ${QWK_CONSOLE_TESTS})
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(qwk_windows_console_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 90)
  else()
    find_program(QWK_SCRIPT script)
    if(QWK_SCRIPT AND CMAKE_CROSSCOMPILING_EMULATOR)
      list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " QWK_EMULATOR_LINE)
      add_test(NAME WindowsConsole.InAPseudoTerminal
               COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/windows/in_pseudo_terminal.sh
                       "${QWK_EMULATOR_LINE} '$<TARGET_FILE:qwk_windows_console_tests>'")
      set_tests_properties(WindowsConsole.InAPseudoTerminal PROPERTIES TIMEOUT 300)
    endif()
  endif()
endif()
