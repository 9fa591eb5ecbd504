# ostravel_one_definition_check()
#
# An archive member is loaded only for a symbol still missing, and a
# definition in the executable silently wins over libTavro.so's: a function
# defined in two folders links without a word, and which body runs depends on
# the link order. Linking every folder's library whole into one shared object
# makes the linker refuse any strong symbol defined twice, whichever members a
# program happens to load. Part of every full build; a library not made by
# ostravel_module (generated code) is not covered.
function(ostravel_one_definition_check)
  get_property(modules GLOBAL PROPERTY OSTRAVEL_MODULES)
  set(stub ${CMAKE_BINARY_DIR}/one_definition.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT
    "// every folder's library, linked whole to refuse duplicate definitions\n" @ONLY)
  add_library(ostravel_one_definition SHARED ${stub})
  set(whole)
  foreach(m ${modules})
    list(APPEND whole $<TARGET_FILE:${m}>)
    add_dependencies(ostravel_one_definition ${m})
  endforeach()
  # Undefined symbols are allowed: only duplicates matter here.
  target_link_libraries(ostravel_one_definition PRIVATE -Wl,--whole-archive ${whole}
                        -Wl,--no-whole-archive)
  set_target_properties(ostravel_one_definition PROPERTIES LIBRARY_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/checks)
endfunction()
