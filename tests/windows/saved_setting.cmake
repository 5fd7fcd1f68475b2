# A setting saved in one run of brindlectl is what the next run reads, also when the
# board's state files already exist (a save replaces them).
#   cmake -DEMULATOR=wine -DPROGRAM=brindlectl.exe -DWORKDIR=dir -P saved_setting.cmake
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
include(${CMAKE_CURRENT_LIST_DIR}/captured_run.cmake)

function(run)
  captured_run(rc out err ${WORKDIR} ${EMULATOR} ${PROGRAM} ${ARGN})
  message("brindlectl ${ARGN} -> ${rc}\n${out}${err}")
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "exit status ${rc}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(set "Fast Boot" Auto --save)
run(get "Fast Boot")
if(NOT out MATCHES "value +Auto")
  message(FATAL_ERROR "the saved setting is not read back")
endif()
run(set "Fast Boot" Disabled --save)
run(get "Fast Boot")
if(NOT out MATCHES "value +Disabled")
  message(FATAL_ERROR "the second save did not replace the first")
endif()
