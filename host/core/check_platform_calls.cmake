# Fails when a file of host/core outside platform/ reaches the operating
# system directly: a POSIX or Windows header, or a path under /proc. Those
# belong in platform/<noun>_<system>.cpp behind a portable header, so that the
# core builds for another system by adding files there.
# Run: cmake -DCORE_DIR=<dir> -P <this file>
if(NOT CORE_DIR)
  message(FATAL_ERROR "CORE_DIR is not set")
endif()
file(GLOB_RECURSE files ${CORE_DIR}/*.h ${CORE_DIR}/*.hpp ${CORE_DIR}/*.cpp ${CORE_DIR}/*.cc)
set(system_include "^[ \t]*#[ \t]*include[ \t]*[<\"](sys/[^>\"]*|unistd\\.h|fcntl\\.h|dirent\\.h|windows\\.h)[>\"]")
set(proc_path "[\"']/proc(/|[\"'])")
set(found FALSE)
foreach(file IN LISTS files)
  file(RELATIVE_PATH relative ${CORE_DIR} ${file})
  if(relative MATCHES "^platform/")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "${system_include}|${proc_path}")
  foreach(line IN LISTS lines)
    message(SEND_ERROR "${file}: system call site outside host/core/platform: ${line}")
    set(found TRUE)
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "host/core outside platform/ must reach the system only through platform/ headers")
endif()
