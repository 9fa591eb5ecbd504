# An ELF library with a Windows name beside the test binary, for the binder
# tests (the loader opens outside libraries from the program folder only).
if(TARGET system_helpers_tests)
  add_library(binder_test_library SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/binder_test_library.c)
  set_target_properties(binder_test_library PROPERTIES PREFIX "" OUTPUT_NAME "BinderTest"
                                                       SUFFIX ".dll")
  add_dependencies(system_helpers_tests binder_test_library)
endif()
