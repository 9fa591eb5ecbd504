# Build-cost levers shared by every module: unity batches and precompiled
# headers. Both only change how sources are grouped and parsed, never what
# they compile to, so a file must also build on its own (OSTRAVEL_UNITY=OFF).
option(OSTRAVEL_UNITY "Compile each target's sources in batches (unity build)" ON)
set(OSTRAVEL_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")
option(OSTRAVEL_PCH "Precompile the heavy shared headers" ON)

# The standard headers nearly every file includes, and the test framework.
set(OSTRAVEL_PCH_STD
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
  <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept>
  <string> <string_view> <thread> <unordered_map> <utility> <vector>)
set(OSTRAVEL_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

# ostravel_fast_build(<target> LIBRARY|TESTS)
# Test code is compiled without optimisation: it runs once per build, and
# optimising gtest-heavy, sanitizer-instrumented code costs twice the compile
# time. The code under test keeps the build's flags; the sanitizers' checks
# stay on everywhere.
function(ostravel_fast_build target kind)
  if(kind STREQUAL "TESTS")
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(OSTRAVEL_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${OSTRAVEL_UNITY_BATCH})
  endif()
  if(OSTRAVEL_PCH)
    set(headers ${OSTRAVEL_PCH_STD})
    if(kind STREQUAL "TESTS")
      list(APPEND headers ${OSTRAVEL_PCH_TESTS})
    endif()
    # C sources (if any) get no C++ headers.
    list(TRANSFORM headers REPLACE "^(.+)$" "$<$<COMPILE_LANGUAGE:CXX>:\\1>")
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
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
