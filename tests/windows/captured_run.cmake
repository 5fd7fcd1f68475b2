# captured_run(RC OUT ERR DIR command...): runs the command in DIR and answers its exit
# status, standard output and standard error. The outputs go through files in DIR, not
# pipes: a program under Wine may start the Wine server, which keeps the descriptors it
# inherited for some seconds after the program has ended, and a pipe would make every
# run wait for that.
function(captured_run rc_var out_var err_var dir)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} RESULT_VARIABLE rc
    OUTPUT_FILE ${dir}/captured.stdout ERROR_FILE ${dir}/captured.stderr)
  file(READ ${dir}/captured.stdout out)
  file(READ ${dir}/captured.stderr err)
  file(REMOVE ${dir}/captured.stdout ${dir}/captured.stderr)
  set(${rc_var} "${rc}" PARENT_SCOPE)
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${err_var} "${err}" PARENT_SCOPE)
endfunction()
