# cmake -DWINDRES=<windres> -DSOURCE_DIR=<root> -DGENERATED_DIR=<dir> -DOUTPUT_DIR=<dir>
#       -DVERSION=<x.y.z> -P check_resources.cmake
# cmake -DWINDRES=<windres> -DPROGRAM=<harrowick.exe> -DVERSION=<x.y.z> [-DOBJDUMP=<objdump>]
#       -P check_resources.cmake
# Compiles context/windows/harrowick.rc (with RC_INVOKED defined, as windres does by default),
# or takes the resources of the built PROGRAM, reads them back as a script and checks the
# resources the program relies on: icon group 32512 of six 32-bit images, the version resource
# with the program's version, and the common-controls manifest. With OBJDUMP, it also checks
# that the PROGRAM's header marks it as aware of Remote Desktop hosts.
if(PROGRAM)
  execute_process(
    COMMAND ${WINDRES} --input=${PROGRAM} --output-format=rc
    RESULT_VARIABLE status OUTPUT_VARIABLE script ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "windres could not read the resources of ${PROGRAM} (${status}):\n${errors}")
  endif()
else()
  set(res ${OUTPUT_DIR}/harrowick.res)
  execute_process(
    COMMAND ${WINDRES} --preprocessor=cpp --preprocessor-arg=-P --define=RC_INVOKED
            --include-dir=${SOURCE_DIR} --include-dir=${GENERATED_DIR}
            --input=${SOURCE_DIR}/context/windows/harrowick.rc --output=${res} --output-format=res
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "windres failed (${status}):\n${errors}")
  endif()
  execute_process(
    COMMAND ${WINDRES} --input=${res} --input-format=res --output-format=rc
    RESULT_VARIABLE status OUTPUT_VARIABLE script ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "windres could not read back ${res} (${status}):\n${errors}")
  endif()
endif()

string(REPLACE "." ", " version_commas "${VERSION}")
foreach(expected
    "LANGUAGE 9, 1"
    "32512 14 /* RT_GROUP_ICON */"
    "Has 6 elements"
    "FILEVERSION ${version_commas}, 0"
    "PRODUCTVERSION ${version_commas}, 0"
    "FILEOS 0x40004"
    "FILETYPE 0x1"
    "BLOCK \"000004b0\""
    "VALUE \"FileVersion\", \"${VERSION}\""
    "VALUE \"ProductVersion\", \"${VERSION}\""
    "VALUE \"ProductName\", \"Harrowick\""
    "VALUE \"FileDescription\", \"Harrowick\""
    "VALUE \"Translation\", 0x0, 1200"
    "1 24 /* RT_MANIFEST */"
    "Microsoft.Windows.Common-Controls"
    "version=\"\"6.0.0.0\"\"")
  string(FIND "${script}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "compiled resources lack: ${expected}")
  endif()
endforeach()
# Every image of the group is 32 bits per pixel: the six group elements say "1, 32,".
string(REGEX MATCHALL "\", 1, 32, 0x" elements "${script}")
list(LENGTH elements count)
if(NOT count EQUAL 6)
  message(FATAL_ERROR "icon group has ${count} 32-bit images, not 6")
endif()

# IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE (0x8000) in the optional header.
if(PROGRAM AND OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE header)
  if(NOT status EQUAL 0 OR NOT header MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "objdump could not read the header of ${PROGRAM}")
  endif()
  math(EXPR aware "0x${CMAKE_MATCH_1} & 0x8000")
  if(aware EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} is not marked as aware of Remote Desktop hosts "
                        "(DllCharacteristics 0x${CMAKE_MATCH_1})")
  endif()
endif()
message(STATUS "Windows resources compile and hold what the program needs")
