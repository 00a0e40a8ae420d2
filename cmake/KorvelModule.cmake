# g++ 12 reports asio's coroutine frame allocator as a mismatched new/delete
# pair at every coroutine; the pair is correct (aligned new, sized delete).
# It also reports moved std::variant members of error values as maybe
# uninitialized at -O2, a known false positive of its inliner. And it warns
# about members left out of designated initializers even when they have
# default values, which is what designated initializers are for.
set(KORVEL_WARNING_EXCEPTIONS -Wno-mismatched-new-delete -Wno-maybe-uninitialized
    -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND KORVEL_WARNING_EXCEPTIONS -Wno-unknown-warning-option)
endif()

# korvel_module(NAME [LIBS ...] [PRIVATE_LIBS ...] [TEST_LIBS ...])
# One library per folder: every .cpp below the folder except *_test.cpp and
# *_bench.cpp, and except those of a subfolder with a CMakeLists.txt of its
# own, which is a module of its own. Tests (*_test.cpp) form NAME_tests; each *_bench.cpp is its own
# benchmark executable, built but never run by ctest. LIBS are the libraries
# the folder's headers expose (their include paths reach every dependant);
# PRIVATE_LIBS are used by its sources alone and are only linked onwards.
# Files named *_qt_test.cpp are left to the folder's own list (Qt test
# executables of their own).
function(korvel_module name)
  cmake_parse_arguments(ARG "" "" "LIBS;PRIVATE_LIBS;TEST_LIBS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB_RECURSE nested_lists CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  set(nested_dirs "")
  foreach(l ${nested_lists})
    get_filename_component(d "${l}" DIRECTORY)
    list(APPEND nested_dirs "${d}/")
  endforeach()
  set(sources "")
  set(tests "")
  set(benches "")
  foreach(f ${all_sources})
    set(nested FALSE)
    foreach(d ${nested_dirs})
      string(FIND "${f}" "${d}" at)
      if(at EQUAL 0)
        set(nested TRUE)
      endif()
    endforeach()
    if(nested)
      continue()
    endif()
    if(f MATCHES "_qt_test\\.cpp$")
      # built by the folder itself
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    elseif(f MATCHES "/main\\.cpp$")
      # executables add their own main
    elseif(f MATCHES "_bench\\.cpp$")
      list(APPEND benches ${f})
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()

  # Error enumerations generated from their tables.
  file(GLOB_RECURSE error_tables CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.errors.toml")
  foreach(t ${error_tables})
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${t}")
    string(REGEX REPLACE "\\.errors\\.toml$" "_errors" base "${rel}")
    set(out_hpp "${PROJECT_BINARY_DIR}/generated/${base}.hpp")
    set(out_cpp "${PROJECT_BINARY_DIR}/generated/${base}.cpp")
    get_filename_component(out_dir "${out_hpp}" DIRECTORY)
    add_custom_command(
      OUTPUT "${out_hpp}" "${out_cpp}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
      COMMAND "${KORVEL_PYTHON}" "${PROJECT_SOURCE_DIR}/tools/gen_errors.py" "${t}" "${out_hpp}" "${out_cpp}" "${base}.hpp"
      DEPENDS "${t}" "${PROJECT_SOURCE_DIR}/tools/gen_errors.py"
      COMMENT "Generating ${base}.hpp")
    list(APPEND sources "${out_cpp}" "${out_hpp}")
  endforeach()

  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic ${KORVEL_WARNING_EXCEPTIONS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}/generated")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS} ${ARG_PRIVATE_LIBS})
  endif()

  if(KORVEL_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} korvel_testing ${ARG_TEST_LIBS}
                          GTest::gmock GTest::gtest GTest::gtest_main)
    target_compile_options(${name}_tests PRIVATE -Wall -Wextra -Wpedantic ${KORVEL_WARNING_EXCEPTIONS})
    target_compile_definitions(${name}_tests PRIVATE
      KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
                         PROPERTIES TIMEOUT 300)
  endif()

  if(KORVEL_BENCHMARKS)
    foreach(b ${benches})
      get_filename_component(bname ${b} NAME_WE)
      add_executable(${bname} ${b})
      target_link_libraries(${bname} PRIVATE ${name} korvel_testing ${ARG_TEST_LIBS}
                            benchmark::benchmark)
      target_compile_options(${bname} PRIVATE -Wall -Wextra -Wpedantic ${KORVEL_WARNING_EXCEPTIONS})
      target_compile_definitions(${bname} PRIVATE
        KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    endforeach()
  endif()
endfunction()
