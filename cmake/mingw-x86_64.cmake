# 64-bit Windows (x86-64 PE) cross build with Debian's mingw-w64, win32 thread model
# (no libwinpthread). The Windows specifics of the build live in cmake/windows.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
