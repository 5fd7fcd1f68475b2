# tansyflash.exe's update on Windows paths: the state folder's files replaced in place
# (MoveFileEx), the backup kept before writing, the read-back, and restore.
#   cmake -DEMULATOR=wine -DPROGRAM=tansyflash.exe -DWORKDIR=dir -P tansyflash_update.cmake
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
include(${CMAKE_CURRENT_LIST_DIR}/captured_run.cmake)

function(run expected)
  captured_run(rc out err ${WORKDIR} ${EMULATOR} ${PROGRAM} ${ARGN})
  message("tansyflash ${ARGN} -> ${rc}\n${out}${err}")
  if(NOT rc STREQUAL "${expected}")
    message(FATAL_ERROR "exit status ${rc}, expected ${expected}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(0 read rom.bin)
run(0 make-capsule rom.bin rom.cap)
run(0 update rom.cap)
if(NOT out MATCHES "backup of the flash before writing: state/backups/flash-[0-9T.Z]+-[0-9a-f]+\\.bin"
   OR NOT out MATCHES "read back: the 11 areas the update writes hold the capsule's image")
  message(FATAL_ERROR "no backup or read-back in the update's output")
endif()
# A second update replaces the saved files.
run(0 update rom.cap)
run(0 verify rom.cap)
file(WRITE ${WORKDIR}/short.cap "not a capsule")
run(3 update short.cap)
if(NOT out MATCHES "short.cap: 13 bytes; a capsule is exactly 16781312 bytes")
  message(FATAL_ERROR "the short file's size is not told")
endif()
run(0 restore)
if(NOT out MATCHES "read back: same")
  message(FATAL_ERROR "restore did not read the chip back")
endif()
run(0 verify rom.cap)
