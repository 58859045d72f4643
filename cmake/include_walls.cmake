# The walls between the rooms of the tree, checked on every build: a file
# that includes a header it may not see stops the build with the rule it
# broke. One include path serves the whole tree, so the compiler alone
# would let any file include any other.
#
# Run as a script: cmake -DSOURCE_DIR=<tree> [-DSTAMP=<file>] -P include_walls.cmake
#
# Each rule: a regular expression for the including files (relative to the
# tree), one for the files among them that the rule spares ("-" for none),
# one for the headers they may not include, one for the exceptions among
# those ("-" for none), and the reason shown.

cmake_policy(SET CMP0007 NEW)
cmake_policy(SET CMP0057 NEW)

set(rules
  # The core knows the boundary, never a back end, a tool or a test.
  "^(loader|installset|workdir|monitor)/" "-" "^(platform/(posix|win32|shared)|tools|tests|res)/" "-"
    "the core includes the platform boundary (platform/*.h), never a back end's, the back ends' shared code's, a tool's or a test's header"
  # The driver is the top floor: nothing below it knows its names.
  "^(installset|workdir|monitor)/|^loader/(loader\\.h|globals\\.cpp|paths\\.cpp|report\\.cpp|exit_status\\.cpp)$" "-" "^loader/driver\\.h$" "-"
    "only the driver (loader/winmain, window_proc, run_setup, windows_dir) includes loader/driver.h"
  "^loader/(loader\\.h|globals\\.cpp|paths\\.cpp|report\\.cpp|exit_status\\.cpp)$" "-" "^(installset|workdir|monitor)/" "-"
    "the ground floor of loader/ is below every subsystem"
  "^installset/" "-" "^(workdir|monitor)/" "-"
    "installset/ is below workdir/ and monitor/"
  "^workdir/" "-" "^monitor/" "-" "workdir/ and monitor/ do not know each other"
  "^monitor/" "-" "^workdir/" "-" "workdir/ and monitor/ do not know each other"
  # A back end knows the boundary and its own files, nothing of the program.
  "^platform/posix/" "-" "^(loader|installset|workdir|monitor|res|tools|tests|platform/win32)/" "-"
    "the POSIX back end includes the boundary (platform/*.h), the back ends' shared code (platform/shared/) and its own files only"
  "^platform/win32/" "-" "^(loader|installset|workdir|monitor|res|tools|tests|platform/posix)/" "-"
    "the Win32 back end includes the boundary (platform/*.h), the back ends' shared code (platform/shared/) and its own files only"
  "^platform/[^/]+$" "-" "^(loader|installset|workdir|monitor|res|tools|tests|platform/(posix|win32|shared))/" "-"
    "the boundary's own files stand above nothing"
  # The code both back ends share stands between the boundary and them.
  "^platform/shared/" "-" "^(loader|installset|workdir|monitor|res|tools|tests|platform/(posix|win32))/" "-"
    "the back ends' shared code includes the boundary (platform/*.h) and its own files only"
  # The program's resources: the Win32 exports use the forwarding the back
  # end offers programs, nothing else of a back end.
  "^res/" "-" "^(platform/(posix|shared)|tools|tests)/|^platform/win32/" "^platform/win32/forwarding\\.h$"
    "res/ includes the boundary and, for the exports, platform/win32/forwarding.h only"
  # A tool runs on the host over the core and the boundary.
  "^tools/" "-" "^(platform/(posix|win32|shared)|tests|res)/|^loader/driver\\.h$|^(workdir|monitor)/" "-"
    "instset uses the install-set reader, the core's ground floor and the boundary only"
  # The tool's host is chosen at link time: its code sees host/host.h and
  # host/end_signals.h, never an implementation's own header.
  "^tools/" "^tools/instset/host/(posix|win32)/" "^tools/instset/host/(posix|win32)/" "-"
    "instset includes its host's interface (tools/instset/host/*.h), never a host implementation's header"
  # Tests of the core reach past the boundary through the seams alone; the
  # back ends' own tests see their back end whole.
  "^tests/" "^tests/(platform_posix|win32)/" "^platform/(posix|win32|shared)/" "^platform/posix/seams\\.h$"
    "tests of the core reach past the boundary through platform/posix/seams.h only"
)

# The system headers the core may include: the C library's own, which
# every compiler of both builds brings and no back end has to stand for
# (fixed-width integers, sizes, limits, the string functions, errno and its
# codes). Everything else of the system (files, processes, the terminal,
# <windows.h>, <unistd.h>, <sys/...>, stdio, the heap, the C++ library)
# the core reaches through platform/platform.h. The boundary's headers that
# the core includes hold to the same list; host_paths.h serves host tools
# only. Each header in its C and its C++ form.
set(core_system_files "^(loader|installset|workdir|monitor|res)/|^platform/[^/]+\\.h$")
set(core_system_spared "^platform/host_paths\\.h$")
set(core_system_headers
  cstddef stddef.h cstdint stdint.h climits limits.h cstring string.h cerrno errno.h)
list(JOIN core_system_headers ">, <" core_system_list)
set(core_system_reason
  "the core includes no system header a back end stands for, only <${core_system_list}>")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "include_walls.cmake: SOURCE_DIR is not set")
endif()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/loader/*" "${SOURCE_DIR}/installset/*" "${SOURCE_DIR}/workdir/*"
  "${SOURCE_DIR}/monitor/*" "${SOURCE_DIR}/platform/*" "${SOURCE_DIR}/res/*"
  "${SOURCE_DIR}/tools/*" "${SOURCE_DIR}/tests/*")
list(FILTER files INCLUDE REGEX "\\.(h|cpp)$")

set(broken "")
list(LENGTH rules count)
foreach(file IN LISTS files)
  if(file MATCHES "${core_system_files}" AND NOT file MATCHES "${core_system_spared}")
    file(STRINGS "${SOURCE_DIR}/${file}" system_lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line IN LISTS system_lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*$" "\\1" header "${line}")
      if(NOT header IN_LIST core_system_headers)
        string(APPEND broken "  ${file}: #include <${header}>: ${core_system_reason}\n")
      endif()
    endforeach()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    set(i 0)
    while(i LESS count)
      math(EXPR i1 "${i} + 1")
      math(EXPR i2 "${i} + 2")
      math(EXPR i3 "${i} + 3")
      math(EXPR i4 "${i} + 4")
      list(GET rules ${i} who)
      list(GET rules ${i1} spared)
      list(GET rules ${i2} forbidden)
      list(GET rules ${i3} allowed)
      list(GET rules ${i4} reason)
      set(applies FALSE)
      if(file MATCHES "${who}" AND (spared STREQUAL "-" OR NOT file MATCHES "${spared}"))
        set(applies TRUE)
      endif()
      if(applies AND header MATCHES "${forbidden}")
        if(allowed STREQUAL "-" OR NOT header MATCHES "${allowed}")
          string(APPEND broken "  ${file}: #include \"${header}\": ${reason}\n")
        endif()
      endif()
      math(EXPR i "${i} + 5")
    endwhile()
  endforeach()
endforeach()

if(NOT broken STREQUAL "")
  message(FATAL_ERROR "Includes across a wall of the tree:\n${broken}")
endif()
if(STAMP)
  file(WRITE "${STAMP}" "")
endif()
