#pragma once
// Memory kept back for the report of running out of it
// (memory_reserve-posix.cpp, memory_reserve-win32.cpp).

namespace qwk::platform {

// Called first of all. When memory first runs out, the reserve is given back
// to the system and std::bad_alloc thrown, so that the failure travels up to
// its report with room to make it (the C++ library itself needs memory to
// throw): error 7 is reported however early memory runs out. From then on
// a request that cannot be met throws std::bad_alloc as usual. False when
// the reserve cannot be had: the program then has no memory to run in.
bool keepMemoryReserve();

// Whether memory has run out since the reserve was kept: it has been given
// back.
bool memoryReserveGivenBack();

}  // namespace qwk::platform
