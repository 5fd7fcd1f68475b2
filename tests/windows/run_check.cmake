# Runs one program and checks it: exit status 0 and every regular expression of
# EXPECT (a ;-list) found in its standard output.
#   cmake -DPROGRAM=exe;args... -DEXPECT=re;re... [-DWORKDIR=dir] -P run_check.cmake
if(NOT WORKDIR)
  set(WORKDIR .)
endif()
file(MAKE_DIRECTORY ${WORKDIR})
execute_process(COMMAND ${PROGRAM} WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}")
if(err)
  message("standard error:\n${err}")
endif()
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "exit status ${rc}: ${PROGRAM}")
endif()
foreach(re IN LISTS EXPECT)
  if(NOT out MATCHES "${re}")
    message(FATAL_ERROR "output lacks /${re}/")
  endif()
endforeach()
