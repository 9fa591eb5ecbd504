# Build-cost levers shared by every module: unity batches and precompiled
# headers. Both only change how sources are grouped and parsed, never what
# they compile to, so a file must also build on its own (OSTRAVEL_UNITY=OFF).
option(OSTRAVEL_UNITY "Compile each target's sources in batches (unity build)" ON)
set(OSTRAVEL_UNITY_BATCH 16 CACHE STRING "Source files per unity batch")
option(OSTRAVEL_PCH "Precompile the heavy shared headers" ON)

# The standard headers nearly every file includes, and the test framework.
set(OSTRAVEL_PCH_STD
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept>
  <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(OSTRAVEL_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

# ostravel_fast_build(<target> LIBRARY|TESTS [OWN_PCH])
# OWN_PCH: the target's flags differ from the others' (hidden visibility), so
# it precompiles the standard headers for itself.
# Test code is compiled without optimisation: it runs once per build, and
# optimising gtest-heavy, sanitizer-instrumented code costs twice the compile
# time. The code under test keeps the build's flags; the sanitizers' checks
# stay on everywhere.
function(ostravel_fast_build target kind)
  cmake_parse_arguments(F "OWN_PCH" "" "" ${ARGN})
  if(kind STREQUAL "TESTS")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(OSTRAVEL_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${OSTRAVEL_UNITY_BATCH})
  endif()
  if(OSTRAVEL_PCH)
    if(F_OWN_PCH)
      set(headers ${OSTRAVEL_PCH_STD})
      list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
      target_precompile_headers(${target} PRIVATE ${headers})
    else()
      string(TOLOWER ${kind} owner)
      set(owner ostravel_pch_${owner})
      if(NOT TARGET ${owner})
        ostravel_pch_owner(${owner} ${kind})
      endif()
      target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
  endif()
endfunction()

# Precompiling a header set costs as much as compiling a few files, so each
# kind shares one: ostravel_pch_library for the libraries, ostravel_pch_tests
# for the test binaries. The owner is built with the same flags as its users
# (optimisation level, position-independent code and sanitizers), which the
# compiler checks before it uses the header.
function(ostravel_pch_owner owner kind)
  set(source ${CMAKE_BINARY_DIR}/${owner}.cpp)
  set(headers ${OSTRAVEL_PCH_STD})
  if(kind STREQUAL "TESTS")
    file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n" @ONLY)
    add_executable(${owner} ${source})
    target_link_libraries(${owner} PRIVATE GTest::gmock)
    target_compile_options(${owner} PRIVATE -O0)
    list(APPEND headers ${OSTRAVEL_PCH_TESTS})
  else()
    file(CONFIGURE OUTPUT ${source} CONTENT "// owner of the libraries' precompiled header\n" @ONLY)
    add_library(${owner} STATIC ${source})
  endif()
  target_link_libraries(${owner} PRIVATE ostravel_thirdparty)
  # C sources (if any) get no C++ headers.
  list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
  target_precompile_headers(${owner} PRIVATE ${headers})
endfunction()

# ostravel_generated_sources(<target> <files>...)
# Generated code is compiled on its own, without warnings or the shared
# precompiled header, and at -O0: the sanitizers stay on, but optimising
# instrumented generated code costs far more than it saves in the tests.
function(ostravel_generated_sources target)
  target_sources(${target} PRIVATE ${ARGN})
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON COMPILE_OPTIONS "-w;-O0")
endfunction()
