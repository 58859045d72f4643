# The size check of a shipped stub, run as a test: every byte of the stub
# is in every package, so it has a ceiling.
#   cmake -DSTUB=FILE -DLIMIT=BYTES -P stub_size.cmake
if(NOT EXISTS "${STUB}")
  message(FATAL_ERROR "${STUB} is missing: build it first")
endif()
file(SIZE "${STUB}" size)
if(size GREATER LIMIT)
  math(EXPR over "${size} - ${LIMIT}")
  message(FATAL_ERROR "${STUB} is ${size} bytes, ${over} over its limit of ${LIMIT}")
endif()
math(EXPR room "${LIMIT} - ${size}")
message(STATUS "${STUB}: ${size} bytes, ${room} below its limit of ${LIMIT}")
