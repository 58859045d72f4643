# The include walls against a small tree: each case a file, one header it
# includes and whether a wall stands between them. The check must name
# every crossing and no other include.
#
# Run as a script: cmake -DCHECK=<include_walls.cmake> -DWORK_DIR=<dir> -P include_walls_cases.cmake

cmake_minimum_required(VERSION 3.20)

# including file | included header | crosses a wall
set(cases
  # The core sees the boundary's headers, nothing below them.
  "loader/a.cpp" "platform/platform.h" "0"
  "installset/a.cpp" "platform/inflate_stream.h" "0"
  "loader/b.cpp" "platform/shared/shown_escapes.h" "1"
  "installset/b.cpp" "platform/posix/files/dos_paths.h" "1"
  "monitor/a.cpp" "platform/win32/win32.h" "1"
  "workdir/a.cpp" "monitor/monitor.h" "1"
  # The boundary's headers stand above the shared code and the back ends.
  "platform/a.h" "platform/platform.h" "0"
  "platform/b.h" "platform/shared/worker_thread.h" "1"
  "platform/c.h" "platform/posix/system/host_io.h" "1"
  # The shared code sees the boundary, never a back end.
  "platform/shared/a.cpp" "platform/platform.h" "0"
  "platform/shared/b.cpp" "platform/shared/worker_thread.h" "0"
  "platform/shared/c.cpp" "platform/posix/system/host_io.h" "1"
  "platform/shared/d.cpp" "platform/win32/win32.h" "1"
  "platform/shared/e.cpp" "installset/installset.h" "1"
  # A back end sees the boundary, the shared code and itself.
  "platform/posix/files/a.cpp" "platform/shared/worker_thread.h" "0"
  "platform/posix/files/b.cpp" "platform/posix/user_interface/user_interface.h" "0"
  "platform/posix/files/c.cpp" "platform/win32/win32.h" "1"
  "platform/posix/files/d.cpp" "loader/loader.h" "1"
  "platform/win32/a.cpp" "platform/shared/shown_escapes.h" "0"
  "platform/win32/b.cpp" "platform/posix/seams.h" "1"
  # The program and the tools see the boundary.
  "res/a.cpp" "platform/win32/forwarding.h" "0"
  "res/b.cpp" "platform/shared/shown_escapes.h" "1"
  "tools/instset/a.cpp" "platform/windows_names.h" "0"
  "tools/instset/b.cpp" "platform/shared/shown_escapes.h" "1"
  "tools/instset/c.cpp" "platform/posix/files/dos_paths.h" "1"
  # Tests of the core pass the boundary through the seams alone.
  "tests/loader/a.cpp" "platform/posix/seams.h" "0"
  "tests/loader/b.cpp" "platform/posix/messages/message_queue.h" "1"
  "tests/loader/c.cpp" "platform/shared/shown_escapes.h" "1"
  "tests/platform_posix/a.cpp" "platform/posix/messages/message_queue.h" "0"
  "tests/platform_posix/b.cpp" "platform/shared/shown_escapes.h" "0"
)

file(REMOVE_RECURSE "${WORK_DIR}")
set(crossings "")
list(LENGTH cases count)
set(i 0)
while(i LESS count)
  math(EXPR i1 "${i} + 1")
  math(EXPR i2 "${i} + 2")
  list(GET cases ${i} file)
  list(GET cases ${i1} header)
  list(GET cases ${i2} crosses)
  file(WRITE "${WORK_DIR}/${file}" "#include \"${header}\"\n")
  math(EXPR i "${i} + 3")
endwhile()

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)

set(failed "")
set(any_crossing 0)
set(i 0)
while(i LESS count)
  math(EXPR i1 "${i} + 1")
  math(EXPR i2 "${i} + 2")
  list(GET cases ${i} file)
  list(GET cases ${i1} header)
  list(GET cases ${i2} crosses)
  string(FIND "${out}" "  ${file}: #include \"${header}\"" at)
  if(crosses)
    set(any_crossing 1)
    if(at EQUAL -1)
      string(APPEND failed "  ${file} including ${header}: not named as a crossing\n")
    endif()
  elseif(NOT at EQUAL -1)
    string(APPEND failed "  ${file} including ${header}: named as a crossing, which it is not\n")
  endif()
  math(EXPR i "${i} + 3")
endwhile()
if(any_crossing AND result EQUAL 0)
  string(APPEND failed "  the check succeeded over a tree with crossings\n")
endif()

# The same tree without its crossings passes.
file(REMOVE_RECURSE "${WORK_DIR}")
set(i 0)
while(i LESS count)
  math(EXPR i1 "${i} + 1")
  math(EXPR i2 "${i} + 2")
  list(GET cases ${i} file)
  list(GET cases ${i1} header)
  list(GET cases ${i2} crosses)
  if(NOT crosses)
    file(WRITE "${WORK_DIR}/${file}" "#include \"${header}\"\n")
  endif()
  math(EXPR i "${i} + 3")
endwhile()
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE clean ERROR_VARIABLE clean)
if(NOT result EQUAL 0)
  string(APPEND failed "  the tree without crossings was refused:\n${clean}\n")
endif()

if(NOT failed STREQUAL "")
  message(FATAL_ERROR "include walls cases that went wrong:\n${failed}\nThe check said:\n${out}")
endif()
