include(${CMAKE_CURRENT_LIST_DIR}/EmbedResource.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/FastBuild.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake)

# ostravel_module(<name> [TAVRO] [TESTS_ON_TAVRO] [OWN_PCH] [DEPS <targets>...] [SUBDIRS <folders>...])
#
# One folder = one static library built from the folder's *.cpp (and the
# named SUBDIRS), with its GoogleTest binary <name>_tests from tests/*.cpp.
# TAVRO marks the library as part of libTavro.so. Modules outside Tavro that
# depend on a Tavro member link Tavro instead, so the process holds one copy
# of that code. TESTS_ON_TAVRO (with TAVRO) links the tests against
# libTavro.so rather than the static library, for code whose behaviour is
# what the shared library holds (generated protobuf code, which must not
# exist twice in one process). OWN_PCH: see ostravel_fast_build.
# TEST_DEPS: further libraries of the test binary, such as another folder's
# test support (<folder>_testing).
# A folder's testing/*.cpp form its test-support library <name>_testing (see
# ostravel_testing_library), which the folder's own tests link.
function(ostravel_module name)
  cmake_parse_arguments(M "TAVRO;TESTS_ON_TAVRO;OWN_PCH" "" "DEPS;SUBDIRS;TEST_DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(patterns ${dir}/*.cpp ${dir}/*.c)
  foreach(sub ${M_SUBDIRS})
    list(APPEND patterns ${dir}/${sub}/*.cpp ${dir}/${sub}/*.c)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(CONFIGURE OUTPUT ${empty} CONTENT "// placeholder for a library without sources yet\n" @ONLY)
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  set_property(GLOBAL APPEND PROPERTY OSTRAVEL_MODULES ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/src)
  if(M_OWN_PCH)
    ostravel_fast_build(${name} LIBRARY OWN_PCH)
  else()
    ostravel_fast_build(${name} LIBRARY)
  endif()

  get_property(members GLOBAL PROPERTY OSTRAVEL_TAVRO_MEMBERS)
  set(deps)
  foreach(d ${M_DEPS})
    if(NOT M_TAVRO AND d IN_LIST members)
      list(APPEND deps Tavro)
    else()
      list(APPEND deps ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES deps)
  target_link_libraries(${name} PUBLIC ${deps} ostravel_thirdparty)
  if(M_TAVRO)
    set_property(GLOBAL APPEND PROPERTY OSTRAVEL_TAVRO_MEMBERS ${name})
  endif()

  file(GLOB testing_srcs CONFIGURE_DEPENDS ${dir}/testing/*.cpp)
  if(OSTRAVEL_TESTS AND testing_srcs)
    ostravel_testing_library(${name} ${testing_srcs})
  endif()

  file(GLOB tsrcs CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(OSTRAVEL_TESTS AND tsrcs)
    add_executable(${name}_tests ${tsrcs})
    # Test support first: it calls the code under test, which follows.
    set(test_deps ${M_TEST_DEPS})
    if(TARGET ${name}_testing)
      list(PREPEND test_deps ${name}_testing)
    endif()
    if(M_TESTS_ON_TAVRO)
      target_link_libraries(${name}_tests PRIVATE ${test_deps} Tavro GTest::gmock GTest::gtest_main)
    else()
      target_link_libraries(${name}_tests PRIVATE ${test_deps} ${name} GTest::gmock GTest::gtest_main)
    endif()
    ostravel_fast_build(${name}_tests TESTS)
    target_compile_definitions(${name}_tests PRIVATE
      OSTRAVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      OSTRAVEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
      OSTRAVEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    ostravel_add_gtest_suites(${name}_tests)
  endif()
endfunction()

# ostravel_testing_library(<module> <sources>...)
# Test doubles and helpers shared by the test binaries of several folders,
# built with the test flags. The library calls the module it serves without
# linking it: every test binary already links that module (or libTavro.so in
# its place), and a link here would put a second copy of Tavro's code beside
# the shared library. A test-support library may link a lower folder's one.
function(ostravel_testing_library module)
  set(target ${module}_testing)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/src)
  target_link_libraries(${target} PUBLIC ostravel_thirdparty GTest::gmock)
  # Generated headers of the module (and what it builds on) come first.
  add_dependencies(${target} ${module})
  target_compile_options(${target} PRIVATE -O0)
  # Fixtures find the source tree's files as the tests themselves do.
  target_compile_definitions(${target} PRIVATE
    OSTRAVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    OSTRAVEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    OSTRAVEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(OSTRAVEL_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${OSTRAVEL_UNITY_BATCH})
  endif()
endfunction()
