# ostravel_protobuf_sources(<target> <proto dir> <output dir> <proto files>...)
#
# Generates the C++ classes of the .proto files (named relative to <proto
# dir>) with Debian's protoc at build time into <output dir> and compiles them
# into <target> as generated code (ostravel_generated_sources). A member of
# libTavro.so also makes Tavro link the protobuf runtime.
function(ostravel_protobuf_sources target proto_dir out_dir)
  set(inputs)
  set(generated)
  foreach(proto ${ARGN})
    get_filename_component(proto_name ${proto} NAME_WE)
    list(APPEND inputs ${proto_dir}/${proto})
    list(APPEND generated ${out_dir}/${proto_name}.pb.cc ${out_dir}/${proto_name}.pb.h)
  endforeach()
  add_custom_command(OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${PROTOC} --cpp_out=${out_dir} -I ${proto_dir} ${ARGN}
    WORKING_DIRECTORY ${proto_dir}
    DEPENDS ${inputs}
    COMMENT "Generating the protobuf classes of ${target}")
  ostravel_generated_sources(${target} ${generated})
  target_link_libraries(${target} PUBLIC protobuf::libprotobuf)
  get_property(members GLOBAL PROPERTY OSTRAVEL_TAVRO_MEMBERS)
  if(target IN_LIST members)
    # libTavro.so is assembled in src/ after its members' folders.
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/src
      CALL target_link_libraries Tavro PUBLIC protobuf::libprotobuf)
  endif()
endfunction()
