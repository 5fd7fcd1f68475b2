# The marker step on a copy of an unmarked module: it writes the marker once, accepts
# being run again with the same marker, and refuses a stub that is not the linker's
# (here: one already carrying the other width's marker).
#   cmake -DMARKER=prog -DCHECK=prog -DMODULE=file -DWORKDIR=dir -P marker_step.cmake
file(MAKE_DIRECTORY ${WORKDIR})
set(copy ${WORKDIR}/marker_step.dll)
file(COPY_FILE ${MODULE} ${copy})

function(run expect_rc)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${ARGN} -> ${rc}\n${out}${err}")
  if(NOT rc STREQUAL "${expect_rc}")
    message(FATAL_ERROR "expected exit status ${expect_rc}")
  endif()
endfunction()

run(0 ${MARKER} ${copy} "$ZEPHFIRM$")
run(0 ${CHECK} ${copy} --stub-marker "$ZEPHFIRM$" --stub-tail " cannot be run in DOS mode." --checksum)
run(0 ${MARKER} ${copy} "$ZEPHFIRM$")
run(1 ${MARKER} ${copy} "$64ZEPHFIRM$")
run(0 ${CHECK} ${copy} --stub-marker "$ZEPHFIRM$" --stub-tail " cannot be run in DOS mode." --checksum)
