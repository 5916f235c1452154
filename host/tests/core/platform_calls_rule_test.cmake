# Runs the core's include rule (check_platform_calls.cmake) on small fixture
# trees: each line a file of the core must not hold outside platform/ is
# refused there and allowed inside platform/, and the real core passes. The
# lines hold no ";", which would split them (a CMake list separator).
# Run: cmake -DGUARD=<rule file> -DCORE_DIR=<host/core> -DWORK=<scratch dir> -P <this file>
cmake_minimum_required(VERSION 3.25)
set(refused
  "#include <sys/stat.h>"
  "#  include <sys/xattr.h>"
  "#include <unistd.h>"
  "#include <fcntl.h>"
  "#include <dirent.h>"
  "#include <windows.h>"
  "const char* self = \"/proc/self/cmdline\""
  "std::ifstream in(\"/proc\")")
set(allowed
  "#include <string>"
  "#include \"file_access.h\""
  "// reads /proc through platform/ (a comment, not a path)")

function(run_rule dir expect_failure label)
  execute_process(COMMAND ${CMAKE_COMMAND} -DCORE_DIR=${dir} -P ${GUARD}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(expect_failure AND result EQUAL 0)
    message(SEND_ERROR "not refused: ${label}")
  elseif(NOT expect_failure AND NOT result EQUAL 0)
    message(SEND_ERROR "wrongly refused: ${label}")
  endif()
endfunction()

set(index 0)
foreach(kind refused allowed)
  foreach(line IN LISTS ${kind})
    math(EXPR index "${index} + 1")
    set(outside ${WORK}/case${index}/outside)
    set(inside ${WORK}/case${index}/inside)
    file(REMOVE_RECURSE ${WORK}/case${index})
    file(WRITE ${outside}/commands.cpp "${line}\n")
    file(WRITE ${inside}/platform/file_access_linux.cpp "${line}\n")
    if(kind STREQUAL "refused")
      run_rule(${outside} TRUE "${line} outside platform/")
    else()
      run_rule(${outside} FALSE "${line} outside platform/")
    endif()
    run_rule(${inside} FALSE "${line} inside platform/")
  endforeach()
endforeach()
run_rule(${CORE_DIR} FALSE "the core as it is")
