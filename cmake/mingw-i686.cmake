# 32-bit Windows (i386 PE) cross build with Debian's mingw-w64, win32 thread model
# (no libwinpthread). The Windows specifics of the build live in cmake/windows.cmake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
