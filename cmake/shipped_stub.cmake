# The loader is the stub at the start of every package, so what it needs,
# every user needs: it is linked statically and shipped stripped, with its
# debug information in NAME.debug beside it (found through a debug link),
# so that a crash can still be read.
#
# A sanitized build keeps the sanitizers' shared runtimes: they cannot be
# linked into a static program. Its loader stays dynamically linked and
# unstripped, so that its reports name functions and lines.
function(loader_shipped_stub target)
  if(LOADER_SANITIZE OR LOADER_FUZZ)
    return()
  endif()
  if(NOT WIN32)
    # Every library from its archive (see platform/CMakeLists.txt for
    # libedit's). A static C library warns at link time about functions that
    # need its shared NSS modules at run time (user-name lookups): such a
    # warning fails the build.
    set_target_properties(${target} PROPERTIES LOADER_STATIC_STUB ON)
    target_link_options(${target} PRIVATE -static -Wl,--fatal-warnings)
  endif()
  # Sections nothing refers to are left out (our own code is compiled a
  # function to a section, loader_compiled_for_size): Nettle's archive, for
  # one, brings the whole library's dispatch with the one hash the stub
  # uses.
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
    message(FATAL_ERROR "objcopy and strip are needed to ship ${target} stripped")
  endif()
  set(debug "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.debug")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug "$<TARGET_FILE:${target}>" "${debug}"
    COMMAND ${CMAKE_STRIP} --strip-all "$<TARGET_FILE:${target}>"
    COMMAND ${CMAKE_OBJCOPY} "--add-gnu-debuglink=${debug}" "$<TARGET_FILE:${target}>"
    COMMENT "Stripping ${target}; its debug information goes to ${target}.debug"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${debug}")
endfunction()

# The code of the stub is compiled for size in the optimised builds: every
# byte of it is in every package, and it spends its time in system calls
# (the copy, the directory work), in Nettle (its own archive, compiled as
# Debian ships it) and in the C library's memcpy, not in code of its own.
# It keeps the stub under 1.5 MB with the digest checks' thread, whose
# POSIX threads bring about 50 KB of the C library with them.
#
# Each function in a section of its own, so that the link leaves out what
# the stub never calls (--gc-sections, loader_shipped_stub); on Linux each
# object as well. Not for Windows: there the compiler gives a zero-filled
# object of its own section stored bytes (.data$NAME), and the digest
# checks' ring alone would add 600 KB to loader.exe.
function(loader_compiled_for_size)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})  # the dialogs are a resource script on Windows
      target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-Os> -ffunction-sections
                             $<$<NOT:$<PLATFORM_ID:Windows>>:-fdata-sections>)
    endif()
  endforeach()
endfunction()

# The few loops of its own that a copy runs through for every chunk (the
# plain copy, the inflating one, zlib's stream, the digest checks' ring)
# stay compiled for speed: some 4 KB more, and the compressed set's
# extraction keeps its time (at -Os about 1 % slower, bench/compressed.sh).
# Sources relative to the top of the tree, for the target that compiles
# them.
function(loader_hot_path target)
  foreach(source IN LISTS ARGN)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${source} TARGET_DIRECTORY ${target}
      PROPERTIES COMPILE_OPTIONS $<$<CONFIG:Release,RelWithDebInfo>:-O2>)
  endforeach()
endfunction()

# The test that the shipped stub stays within limit bytes. A sanitized or
# unoptimised build ships nothing and has no such test.
function(loader_stub_size_test target limit)
  if(LOADER_SANITIZE OR LOADER_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    return()
  endif()
  add_test(NAME ${target}_stub_size
           COMMAND ${CMAKE_COMMAND} -DSTUB=$<TARGET_FILE:${target}> -DLIMIT=${limit}
                   -P ${CMAKE_SOURCE_DIR}/cmake/stub_size.cmake)
endfunction()
