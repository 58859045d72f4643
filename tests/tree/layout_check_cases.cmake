# The layout check against a small tree and layouts that match it or not:
# each case is a layout block, whether the check must accept it and the
# text its complaint must hold.
#
# Run as a script: cmake -DCHECK=<layout_check.cmake> -DWORK_DIR=<dir> -P layout_check_cases.cmake

cmake_minimum_required(VERSION 3.20)

set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${WORK_DIR}")
# The tree: two top directories, one with a child; build trees and a
# CMakeFiles directory that the check must not count, and an empty
# directory (one a move left behind), which is no directory of the tree.
foreach(dir a/b c build/x build-win/y c/CMakeFiles/z .git/objects a/empty/below)
  file(MAKE_DIRECTORY "${tree}/${dir}")
endforeach()
foreach(file a/b/file.cpp c/CMakeLists.txt build/x/f build-win/y/f c/CMakeFiles/z/f .git/objects/f)
  file(WRITE "${tree}/${file}" "")
endforeach()

set(fence "```")
# name | accepted | expected text | layout lines (\n-separated)
set(cases
  "exact" "1" "" "a/ one\n  b/ two\nc/ three"
  "descriptions are optional" "1" "" "a/\n  b/\nc/"
  "a directory left out" "0" "a/b/: in the tree, missing from the layout" "a/ one\nc/ three"
  "a directory that does not exist" "0" "d/: in the layout, no such directory" "a/ one\n  b/ two\nc/ three\nd/ four"
  "a child at the top" "0" "b/: in the layout, no such directory" "a/ one\nb/ two\nc/ three"
  "an odd indentation" "0" "indented as no child" "a/ one\n   b/ two\nc/ three"
  "a grandchild without its parent" "0" "indented as no child" "a/ one\n    b/ two\nc/ three"
  "a line without a directory" "0" "names no directory" "a/ one\n  b/ two\nc three"
  "a line twice" "0" "listed twice" "a/ one\n  b/ two\nc/ three\nc/ again"
  "an empty directory listed" "0" "a/empty/: in the layout, no such directory" "a/ one\n  b/ two\n  empty/ none\nc/ three"
)

set(failed "")
list(LENGTH cases count)
set(i 0)
while(i LESS count)
  math(EXPR i1 "${i} + 1")
  math(EXPR i2 "${i} + 2")
  math(EXPR i3 "${i} + 3")
  list(GET cases ${i} name)
  list(GET cases ${i1} accepted)
  list(GET cases ${i2} expected)
  list(GET cases ${i3} block)
  string(REPLACE "\\n" "\n" block "${block}")
  set(layout "${WORK_DIR}/layout-${i}.md")
  file(WRITE "${layout}" "# Title\n\n## Layout\n\nThe tree:\n\n${fence}\n${block}\n${fence}\n\n## After\n\n${fence}\nz/ not the layout\n${fence}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DLAYOUT=${layout} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake wraps a message's long lines: the text is compared word by word.
  string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
  if(accepted AND NOT result EQUAL 0)
    string(APPEND failed "  ${name}: refused:\n${out}\n")
  elseif(NOT accepted AND result EQUAL 0)
    string(APPEND failed "  ${name}: accepted\n")
  elseif(NOT accepted)
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND failed "  ${name}: the complaint lacks \"${expected}\":\n${out}\n")
    endif()
  endif()
  math(EXPR i "${i} + 4")
endwhile()

# A file without the block at all.
file(WRITE "${WORK_DIR}/no-block.md" "# Title\n\n## Layout\n\nNo block here.\n\n## After\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DLAYOUT=${WORK_DIR}/no-block.md -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \t\r\n]+" " " out "${out}")
string(FIND "${out}" "no layout block" at)
if(result EQUAL 0 OR at EQUAL -1)
  string(APPEND failed "  a file without a layout block: result ${result}:\n${out}\n")
endif()

if(NOT failed STREQUAL "")
  message(FATAL_ERROR "layout check cases that went wrong:\n${failed}")
endif()
