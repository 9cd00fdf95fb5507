# Fails when the program PROGRAM holds test code: the scripted D2XX device or anything of the
# test kit's namespace. NM: the nm of the toolchain.
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PROGRAM}: ${errors}")
endif()
# The symbols are there to look at (a stripped program would pass any test).
if(NOT symbols MATCHES "quorix::")
  message(FATAL_ERROR "${PROGRAM} has no quorix symbols to check")
endif()
string(REGEX MATCHALL "[^\n]*(ScriptedD2xx|quorix::testing::)[^\n]*" found "${symbols}")
if(found)
  list(LENGTH found count)
  list(SUBLIST found 0 10 shown)
  list(JOIN shown "\n" text)
  message(FATAL_ERROR "${PROGRAM} holds ${count} symbols of test code, for example:\n${text}")
endif()
message(STATUS "${PROGRAM}: no test code")
