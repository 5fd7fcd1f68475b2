# Shared part of the mingw-w64 toolchain files; MINGW_TRIPLET names the target.
# The -win32 compiler variants use the native Windows thread model, so the C++
# runtime needs no libwinpthread-1.dll.
foreach(tool gcc g++)
  if(EXISTS /usr/bin/${MINGW_TRIPLET}-${tool}-win32)
    set(MINGW_${tool} /usr/bin/${MINGW_TRIPLET}-${tool}-win32)
  else()
    set(MINGW_${tool} ${MINGW_TRIPLET}-${tool})
  endif()
endforeach()
set(CMAKE_C_COMPILER ${MINGW_gcc})
set(CMAKE_CXX_COMPILER ${MINGW_g++})
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under Wine (tests, and the host programs' smoke runs).
find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()

# The GCC runtime goes into every module: nothing needs libgcc_s/libstdc++ DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
