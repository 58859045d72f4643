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
    # Sections nothing refers to are left out: Nettle's archive, for one,
    # brings the whole library's dispatch with the one hash the stub uses.
    target_link_options(${target} PRIVATE -static -Wl,--fatal-warnings -Wl,--gc-sections)
  endif()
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
function(loader_compiled_for_size)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})  # the dialogs are a resource script on Windows
      target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo>:-Os>)
    endif()
  endforeach()
endfunction()
