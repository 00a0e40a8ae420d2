# cmake -DROOT=<source dir> -P CheckTomlIncludes.cmake
# Fails when a source file other than utils/toml.hpp includes toml++ itself:
# the library's inline code must see the same hooks in every file.
file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/*.cpp" "${ROOT}/*.hpp")
set(offenders "")
foreach(f ${sources})
  if(f MATCHES "^build" OR f STREQUAL "utils/toml.hpp")
    continue()
  endif()
  file(STRINGS "${ROOT}/${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]toml\\+\\+/")
  if(lines)
    list(APPEND offenders "${f}")
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "include utils/toml.hpp instead of toml++ in: ${offenders}")
endif()
