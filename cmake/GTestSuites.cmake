# ostravel_add_gtest_suites(<test target>)
#
# One ctest entry per GoogleTest suite (not per test): each test process pays
# the sanitizers' start-up and the static set-up once per suite. The suites are
# listed from the built binary when ctest starts (like gtest_discover_tests in
# PRE_TEST mode) and run as "<folder>.<Suite>" with --gtest_filter=<Suite>.*; a
# failing entry's output names the failing tests.
#
# Script mode (run by ctest): cmake -DBINARY=... -DPREFIX=... -DOUTPUT=... -P GTestSuites.cmake
if(CMAKE_SCRIPT_MODE_FILE OR OSTRAVEL_SUITES_LISTING)
  execute_process(COMMAND "${BINARY}" --gtest_list_tests
    OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${BINARY} failed (${result}):\n${listing}${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(content "")
  foreach(line IN LISTS lines)
    # Suite lines start in column 0 and end with "." (a comment may follow).
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND content
        "add_test([==[${PREFIX}.${suite}]==] [==[${BINARY}]==] [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${PREFIX}.${suite}]==] PROPERTIES TIMEOUT 600)\n")
    endif()
  endforeach()
  file(WRITE "${OUTPUT}" "${content}")
  return()
endif()

set(OSTRAVEL_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(ostravel_add_gtest_suites target)
  string(REGEX REPLACE "_tests$" "" prefix ${target})
  set(binary $<TARGET_FILE:${target}>)
  set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # Re-list only when the binary is newer than the last listing.
  file(GENERATE OUTPUT ${include} CONTENT
"if(NOT EXISTS \"${listing}\" OR \"${binary}\" IS_NEWER_THAN \"${listing}\")
  if(EXISTS \"${binary}\")
    set(BINARY \"${binary}\")
    set(PREFIX \"${prefix}\")
    set(OUTPUT \"${listing}\")
    set(OSTRAVEL_SUITES_LISTING ON)
    include(\"${OSTRAVEL_SUITES_SCRIPT}\")
  else()
    add_test(\"${prefix}.NOT_BUILT\" \"${binary}\")
  endif()
endif()
if(EXISTS \"${listing}\")
  include(\"${listing}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
