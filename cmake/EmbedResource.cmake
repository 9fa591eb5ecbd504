# ostravel_embed_resource(<target> <id> <file>)
#
# Compiles <file> into <target> as embedded resource <id>
# (platform::FindEmbeddedResource). The array is regenerated whenever the
# file changes. Add it to the executable (or test binary) itself: a static
# library's unreferenced object would be left out by the linker.
#
# Script mode: cmake -DID=<id> -DINPUT=<file> -DOUTPUT=<cpp> -P EmbedResource.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT}\n"
    "#include \"platform/embedded_resources.h\"\n\n"
    "namespace {\n"
    "// One byte more than the file, so an empty file still makes an array.\n"
    "const unsigned char kData[] = {\n  ${bytes}0};\n"
    "const platform::EmbeddedResourceRegistration kRegistration(${ID}, kData, ${size});\n"
    "}  // namespace\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(OSTRAVEL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(ostravel_embed_resource target id file)
  get_filename_component(input ${file} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resource_${id}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DID=${id} -DINPUT=${input} -DOUTPUT=${output} -P ${OSTRAVEL_EMBED_SCRIPT}
    DEPENDS ${input} ${OSTRAVEL_EMBED_SCRIPT}
    COMMENT "Embedding resource ${id} from ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  # Every resource file defines the same file-local names.
  set_source_files_properties(${output} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
