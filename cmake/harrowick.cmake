# Adds, in name order, every direct subfolder of DIR that has a CMakeLists.txt
# (and DIR itself when it has one).
function(harrowick_add_subdirectories dir)
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# harrowick_gtest(NAME LABEL SOURCES... LIBS ...): one GoogleTest program whose cases CTest
# runs under LABEL (unit, integration or e2e). LIBS names the libraries under test; the test
# finds files of the tree through HARROWICK_SOURCE_DIR and HARROWICK_BINARY_DIR.
function(harrowick_gtest name label)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    HARROWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    HARROWICK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()

# harrowick_fuzz_target(NAME SOURCES... LIBS ...): a libFuzzer program over LIBS. The fuzzing
# build (HARROWICK_FUZZ) instruments every library, so the target only adds the fuzzer's main.
function(harrowick_fuzz_target name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# harrowick_program_variant(NAME SETTINGS_DIR DIR [DEPENDS FILE...]): the program once more, in
# this build tree, as a maker with other updater settings would build it: DIR/context/
# build_settings.h stands in for the generated one. Only the program's own sources and the
# translation units that read the updater settings are compiled again; everything else comes
# from the program's libraries. Those units come first on the link line, so the linker never
# takes the archives' copies of them (it would name any symbol defined twice).
function(harrowick_program_variant name)
  cmake_parse_arguments(V "" "SETTINGS_DIR" "DEPENDS" ${ARGN})
  get_target_property(program_dir harrowick SOURCE_DIR)
  get_target_property(program_sources harrowick SOURCES)
  list(TRANSFORM program_sources PREPEND ${program_dir}/ REGEX "^[^/]")
  get_target_property(program_libs harrowick LINK_LIBRARIES)
  add_executable(${name} ${program_sources} ${V_DEPENDS})
  target_include_directories(${name} BEFORE PRIVATE ${V_SETTINGS_DIR})
  target_link_libraries(${name} PRIVATE ${program_libs})

  # The readers of the updater settings, among the sources of every library the program links.
  set(pending ${program_libs})
  set(seen "")
  while(pending)
    list(POP_FRONT pending lib)
    if(NOT TARGET ${lib} OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(imported ${lib} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${lib} TYPE)
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(lib_dir ${lib} SOURCE_DIR)
      get_target_property(lib_sources ${lib} SOURCES)
      foreach(source ${lib_sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${lib_dir} NORMALIZE)
        if(source MATCHES "\\.cpp$" AND EXISTS ${source})
          file(STRINGS ${source} reads REGEX "kUpdateEndpoint|kUpdatePubkey")
          if(reads)
            target_sources(${name} PRIVATE ${source})
          endif()
        endif()
      endforeach()
      get_target_property(private_deps ${lib} LINK_LIBRARIES)
      list(APPEND deps ${private_deps})
    endif()
    list(FILTER deps EXCLUDE REGEX "^\\$<|-NOTFOUND$")
    list(APPEND pending ${deps})
  endwhile()
endfunction()

# The file name under which the system's loader finds the shared library that the imported
# target `library` (from pkg_check_modules) links: its SONAME, for a layer that loads the
# library on first use instead of linking it.
function(harrowick_library_soname out library)
  get_target_property(files ${library} INTERFACE_LINK_LIBRARIES)
  list(FILTER files INCLUDE REGEX "\\.so$")
  list(GET files 0 file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT dump MATCHES "SONAME +([^\n ]+)")
    message(FATAL_ERROR "${file} names no SONAME")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
