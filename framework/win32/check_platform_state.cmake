# cmake -DNM=<nm> -DMODULE=<harrowick_webview2_backend.dll> -P check_platform_state.cmake
# The GUI module links hw_platform statically, so every part of it that the module calls is a
# second copy in the module. That is safe only for the parts that keep no state of the process:
# the recorded executable path (process.cpp) and the lock that keeps standard-error lines whole
# (stderr.cpp) would be a copy of their own in the module, never recorded and never shared with
# the program's. Fails when the module defines a function of either.
execute_process(
  COMMAND ${NM} --defined-only --demangle ${MODULE}
  RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not read ${MODULE} (${status}):\n${errors}")
endif()
set(stateful record_executable_path current_executable_path write_stderr_line fatal_stop)
foreach(name ${stateful})
  if(symbols MATCHES "harrowick::platform::${name}\\(")
    message(FATAL_ERROR "${MODULE} carries its own copy of harrowick::platform::${name}, whose "
                        "state belongs to the program")
  endif()
endforeach()
