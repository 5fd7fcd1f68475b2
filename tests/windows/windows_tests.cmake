# The Windows checks, run by `ctest --preset win32` / `ctest --preset win64`.
# Included at the end of the top level of a Windows build (see cmake/windows.cmake),
# when every target exists. Two kinds: the module files read as PE files by a reader
# built for the build machine, and the host programs run under Wine.

host_program(pe_check ${CMAKE_SOURCE_DIR}/tests/windows/pe_check.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/pe_marker/pe_image.h
  INCLUDES ${CMAKE_SOURCE_DIR}/tools/pe_marker)

if(BOARD_WIDTH EQUAL 32)
  set(win_machine i386)
else()
  set(win_machine x86-64)
endif()
# What a deliverable may import besides its platform libraries: the system's kernel
# services and the C runtime. GCC's runtime DLLs are never needed anywhere.
set(win_system_dlls KERNEL32.dll msvcrt.dll api-ms-win-crt-*)
set(win_gcc_dlls libgcc_s* libstdc++* libwinpthread*)
string(REPLACE ";" "," win_gcc_dlls_list "${win_gcc_dlls}")

function(win_pe_test name target)
  add_test(NAME ${name} COMMAND ${pe_check_PROGRAM} $<TARGET_FILE:${target}>
    --machine ${win_machine} --imports-forbidden ${win_gcc_dlls_list} ${ARGN})
endfunction()
function(comma_list out)
  string(REPLACE ";" "," list "${ARGN}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

# The deliverables.
if(TARGET Brindle)
  comma_list(allowed Vandu.dll Tavrel.dll ${win_system_dlls})
  win_pe_test(win_pe_brindle Brindle --exports main,mainA,mainW
    --imports-allowed ${allowed} --imports-required Vandu.dll,Tavrel.dll,KERNEL32.dll)
endif()
if(TARGET Tansy)
  comma_list(exports
    ZEPH_check_bios_sw_version ZEPH_check_bios_image ZEPH_update_bios_firmware
    ZEPH_get_bios_image ZEPH_platform_specific_update_pre_check
    ZEPH_mb ZEPH_customer ZEPH_major_version ZEPH_minor_version
    ZEPH_hardware_compatible_version ZEPH_date ZEPH_flash_size ZEPH_caller_id
    ZEPH_Model_String ZEPH_systemflag ZEPH_pmbase ZEPH_A_S5_Pkg ZEPH_logo ZEPH_product
    ZEPH_boot_block_version ZEPH_block_count ZEPH_message)
  comma_list(allowed Vandu.dll ${win_system_dlls})
  if(BOARD_WIDTH EQUAL 32)
    set(marker "$ZEPHFIRM$")
    set(tail " cannot be run in DOS mode.")
  else()
    set(marker "$64ZEPHFIRM$")
    set(tail "annot be run in DOS mode.")
  endif()
  win_pe_test(win_pe_tansy Tansy --exports ${exports}
    --imports-allowed ${allowed} --imports-required Vandu.dll,KERNEL32.dll
    --stub-marker ${marker} --stub-tail ${tail} --checksum)
endif()

# The board and the host programs: the platform libraries export their plain names;
# nothing needs GCC's runtime DLLs.
win_pe_test(win_pe_vandu Vandu --exports
  GetPortVal,SetPortVal,MapPhysToLin,UnmapPhysicalMemory,AllocatePhysMemory,FreePhysMemory,Vandu_ReadMSR,Vandu_WriteMSR,SetPortValReg,SEG32_CALLBACK)
win_pe_test(win_pe_tavrel Tavrel --exports Register)
win_pe_test(win_pe_vboard vboard)
foreach(tool brindlectl tansyflash)
  if(TARGET ${tool})
    win_pe_test(win_pe_${tool} ${tool})
  endif()
endforeach()

# The marker step itself, on a copy of an unmarked module of this width.
add_test(NAME win_marker_step COMMAND ${CMAKE_COMMAND} -DMARKER=${PE_MARKER_PROGRAM}
  -DCHECK=${pe_check_PROGRAM} -DMODULE=$<TARGET_FILE:Tavrel>
  -DWORKDIR=${CMAKE_BINARY_DIR}/tests-windows -P ${CMAKE_SOURCE_DIR}/tests/windows/marker_step.cmake)

# Runs under Wine: headless, quiet, in a prefix of this build's own unless WINE_PREFIX
# names another (the win32 and win64 presets share one: a 64-bit prefix runs both
# widths, and it is made only once). The fixture makes it or brings it up to date;
# Mono and Gecko are switched off so no installer dialog can wait for a click.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the checks run in")
  set(win_env WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml=")
  set(win_env_unset "DISPLAY=unset:;WAYLAND_DISPLAY=unset:")
  find_program(WINEBOOT_PROGRAM wineboot)
  add_test(NAME win_wine_prefix COMMAND ${WINEBOOT_PROGRAM} -i)
  set_tests_properties(win_wine_prefix PROPERTIES ENVIRONMENT "${win_env}"
    ENVIRONMENT_MODIFICATION "${win_env_unset}" FIXTURES_SETUP wine TIMEOUT 300)

  set(win_run_dir ${CMAKE_BINARY_DIR}/tests-windows)
  # win_run_test(NAME TARGET ARGS args... EXPECT regex...)
  function(win_run_test name target)
    cmake_parse_arguments(W "" "" "ARGS;EXPECT" ${ARGN})
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND}
      "-DPROGRAM=${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:${target}>;${W_ARGS}"
      "-DEXPECT=${W_EXPECT}" -DWORKDIR=${win_run_dir}/${name}
      -P ${CMAKE_SOURCE_DIR}/tests/windows/run_check.cmake)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${win_env}"
      ENVIRONMENT_MODIFICATION "${win_env_unset}" FIXTURES_REQUIRED wine TIMEOUT 120)
  endfunction()
endif()

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # brindlectl.exe loads Brindle.dll, whose process attach registers its items with
  # Tavrel.dll over the board in vboard.dll (shared with the program through
  # Vandu.dll). Here the kernel services are Wine's: its GetSystemFirmwareTable offers
  # no ACPI tables of the board, so items that need the firmware's tables or its
  # Global Lock may answer ITEM_NOT_SET (0xFFFFFFFF) under Wine. That is expected and
  # not checked; the listing itself and an item that needs no firmware are.
  if(TARGET brindlectl AND TARGET Brindle)
    win_run_test(win_run_brindlectl_list brindlectl ARGS list
      EXPECT "ID +LABEL +VALUE +STATUS" "New CPU Installed +0 \\(off\\)[^\n]*\n +range 0 \\.\\. 1"
        "\n[1-9][0-9]* items\n")
    # The board's state folder on Windows paths: saved, read back, saved over.
    add_test(NAME win_run_brindlectl_saved_setting COMMAND ${CMAKE_COMMAND}
      -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR} -DPROGRAM=$<TARGET_FILE:brindlectl>
      -DWORKDIR=${win_run_dir}/win_run_brindlectl_saved_setting
      -P ${CMAKE_SOURCE_DIR}/tests/windows/saved_setting.cmake)
    set_tests_properties(win_run_brindlectl_saved_setting PROPERTIES ENVIRONMENT "${win_env}"
      ENVIRONMENT_MODIFICATION "${win_env_unset}" FIXTURES_REQUIRED wine TIMEOUT 120)
  endif()
  # tansyflash.exe loads Tansy32.dll / Tansy64.dll (the marked file) on Vandu.dll and
  # prints the identity block the module exports, then its software version.
  if(TARGET tansyflash AND TARGET Tansy)
    win_run_test(win_run_tansyflash_info tansyflash ARGS info
      EXPECT "ZEPH_mb +\"NOVA-RIDGE-X900Q-R-K2\"" "ZEPH_customer +\"ORVA\""
        "ZEPH_major_version +\"90\"" "ZEPH_minor_version +\"34\"" "ZEPH_date +\"10/12/2023\""
        "ZEPH_flash_size +0x01000000" "ZEPH_caller_id +0xFFFFFFFF"
        "ZEPH_Model_String +\"NOVA RIDGE X900Q-R K2\"" "ZEPH_pmbase +0x00001800"
        "ZEPH_message +\"\"" "software version +4")
    add_test(NAME win_run_tansyflash_update COMMAND ${CMAKE_COMMAND}
      -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR} -DPROGRAM=$<TARGET_FILE:tansyflash>
      -DWORKDIR=${win_run_dir}/win_run_tansyflash_update
      -P ${CMAKE_SOURCE_DIR}/tests/windows/tansyflash_update.cmake)
    set_tests_properties(win_run_tansyflash_update PROPERTIES ENVIRONMENT "${win_env}"
      ENVIRONMENT_MODIFICATION "${win_env_unset}" FIXTURES_REQUIRED wine TIMEOUT 300)
  endif()
endif()
