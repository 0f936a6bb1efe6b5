# Cross-builds the Windows executable on Linux with mingw-w64 (Debian's
# g++-mingw-w64-x86-64), statically linked so the .exe runs on its own.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The -posix compilers have std::thread and std::mutex; the default ones
# do not. Tests run under wine when it is on the PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QWK_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${QWK_MINGW_PREFIX}-gcc-posix ${QWK_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QWK_MINGW_PREFIX}-g++-posix ${QWK_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QWK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QWK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs with the address space laid out the same each time (setarch -R,
# which its processes pass on to the processes they start). Its loader sits
# at a fixed address below the page where every process maps the system's
# shared data; laid out at random, the heap starts anywhere up to 1 GiB
# above the loader, now and then over that page, and the process ends as it
# starts, with status 1 and (under WINEDEBUG=-all) nothing said: on this
# kernel about one run of the Windows tests in 25 lost a test that way.
find_program(QWK_WINE NAMES wine)
find_program(QWK_SETARCH NAMES setarch)
if(QWK_WINE AND QWK_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QWK_SETARCH} -R ${QWK_WINE})
elseif(QWK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QWK_WINE})
endif()
