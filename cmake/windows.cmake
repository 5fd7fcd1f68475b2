# Windows (mingw-w64) side of the build, included once from platform/CMakeLists.txt
# when WIN32 is set: PE linking of the deliverables, host-side helper programs, and
# the Windows checks (run under Wine by `ctest --preset win32|win64`).
include_guard(GLOBAL)

# The cross compiler does not search /usr/include; of the build machine's headers the
# board needs only nlohmann/json, so only that folder is made visible.
find_path(HOST_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
  NO_DEFAULT_PATH)
if(NOT HOST_NLOHMANN_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found (package nlohmann-json3-dev)")
endif()
set(WINDOWS_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include CACHE INTERNAL "")
file(MAKE_DIRECTORY ${WINDOWS_HOST_INCLUDE})
if(NOT EXISTS ${WINDOWS_HOST_INCLUDE}/nlohmann)
  file(CREATE_LINK ${HOST_NLOHMANN_INCLUDE}/nlohmann ${WINDOWS_HOST_INCLUDE}/nlohmann SYMBOLIC)
endif()

# host_program(NAME SOURCE [DEPENDS file...] [INCLUDES dir...]): a one-file C++ program
# built for the build machine (not cross-compiled), at ${CMAKE_BINARY_DIR}/host/NAME;
# target NAME_host; NAME_PROGRAM names the file.
find_program(HOST_CXX NAMES g++ c++ REQUIRED)
function(host_program name source)
  cmake_parse_arguments(H "" "" "DEPENDS;INCLUDES" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/host/${name})
  set(flags)
  foreach(dir ${H_INCLUDES})
    list(APPEND flags -I${dir})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${HOST_CXX} -std=c++17 -O2 -Wall -Wextra ${flags} -o ${out} ${source}
    DEPENDS ${source} ${H_DEPENDS}
    COMMENT "Building host program ${name}"
    VERBATIM)
  add_custom_target(${name}_host ALL DEPENDS ${out})
  set(${name}_PROGRAM ${out} PARENT_SCOPE)
endfunction()

host_program(pe_marker ${CMAKE_SOURCE_DIR}/tools/pe_marker/pe_marker.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/pe_marker/pe_image.h)
set(PE_MARKER_PROGRAM ${pe_marker_PROGRAM} CACHE INTERNAL "")

# The DOS-stub marker of each update module width.
set(TANSY_STUB_MARKER_32 "$ZEPHFIRM$" CACHE INTERNAL "")
set(TANSY_STUB_MARKER_64 "$64ZEPHFIRM$" CACHE INTERNAL "")

# deliverable_link(target exports_file), PE edition (replaces the ELF one of the top
# level for this build): exports come from the names of the export list's `global:`
# part, written as a .def file; DllMain is left out (the loader calls the entry
# through the CRT's DLL start-up, it is not an export). stdcall names are exported
# and imported undecorated (--kill-at). The GCC runtime is linked in statically.
function(deliverable_link target exports_file)
  file(READ ${exports_file} script)
  string(REGEX REPLACE "local:.*" "" script "${script}")
  string(REGEX REPLACE ".*global:" "" script "${script}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${script}")
  list(REMOVE_ITEM names DllMain)
  set(def "EXPORTS\n")
  foreach(name ${names})
    string(APPEND def "  ${name}\n")
  endforeach()
  set(def_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${def}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exports_file})
  target_sources(${target} PRIVATE ${def_file})
  target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup
    -Wl,--exclude-all-symbols -Wl,--no-undefined -static-libgcc -static-libstdc++)
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")

  if(target STREQUAL "Tansy")
    # The update module has no entry code: no entry point in the PE header either.
    target_link_options(${target} PRIVATE -Wl,--entry=0)
    add_dependencies(${target} pe_marker_host)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${PE_MARKER_PROGRAM} $<TARGET_FILE:${target}> "${TANSY_STUB_MARKER_${BOARD_WIDTH}}"
      COMMENT "Writing the module marker into the DOS stub"
      VERBATIM)
  endif()
endfunction()

# The Windows checks: a PE reader for the build machine, and the host programs run
# under Wine. Registered at the end of the top level, once every target exists.
if(NOT BRINDLE_TESTS)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL enable_testing)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include
    ${CMAKE_SOURCE_DIR}/tests/windows/windows_tests.cmake)
endif()
