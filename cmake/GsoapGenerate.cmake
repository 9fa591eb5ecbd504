# Runs soapcpp2 on the management unit and maps its serializer parts
# (soapC_NNN.cpp, a count that follows the header) onto a fixed list of
# translation units, so the build graph never changes with the count.
#
# Variables: SOAPCPP2, SOAP_HEADER, SOAP_IMPORT (the runtime's import folder),
# SOAP_OUT (output folder), SOAP_SPLIT (serializers per part), SOAP_PARTS
# (number of fixed translation units).
foreach(v SOAPCPP2 SOAP_HEADER SOAP_IMPORT SOAP_OUT SOAP_SPLIT SOAP_PARTS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "GsoapGenerate: ${v} is not set")
  endif()
endforeach()

file(MAKE_DIRECTORY ${SOAP_OUT})
file(GLOB stale ${SOAP_OUT}/soapC_*.cpp)
if(stale)
  file(REMOVE ${stale})
endif()

# The header's own folder first: its #import lines name their siblings.
get_filename_component(header_dir ${SOAP_HEADER} DIRECTORY)
set(import_args)
foreach(dir ${header_dir} ${SOAP_IMPORT})
  list(APPEND import_args -I${dir})
endforeach()
execute_process(
  COMMAND ${SOAPCPP2} -i -L -x -f${SOAP_SPLIT} ${import_args} -d${SOAP_OUT} ${SOAP_HEADER}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "soapcpp2 failed (${rc}):\n${out}\n${err}")
endif()

file(GLOB parts RELATIVE ${SOAP_OUT} ${SOAP_OUT}/soapC_*.cpp)
list(SORT parts)
list(LENGTH parts count)
if(count GREATER SOAP_PARTS)
  message(FATAL_ERROR "soapcpp2 wrote ${count} serializer parts but the build has "
    "${SOAP_PARTS} translation units for them: raise the split size (-f) or the "
    "number of parts in src/management/schema/CMakeLists.txt")
endif()

# Always rewritten, so every output is newer than the headers it came from.
foreach(i RANGE 1 ${SOAP_PARTS})
  math(EXPR idx "${i} - 1")
  set(tu ${SOAP_OUT}/management_soap_part_${i}.cpp)
  if(idx LESS count)
    list(GET parts ${idx} part)
    file(WRITE ${tu} "#include \"${part}\"\n")
  else()
    file(WRITE ${tu} "// no serializer part for this unit in the current header\n")
  endif()
endforeach()
