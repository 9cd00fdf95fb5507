# The installed layout as a system package has it: the programs in bin/, their language files in
# share/quorix/languages (none in bin/), and quorix-cli finding them there.
# Usage: cmake -D BUILD_DIR=... -D PREFIX=... -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file share/quorix/languages/Lang1.ini share/quorix/languages/Lang2.ini bin/quorix-cli)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(EXISTS "${PREFIX}/bin/languages")
  message(FATAL_ERROR "language files under bin/, where no packaging convention puts data")
endif()
set(ENV{QUORIX_SETTINGS} memory)
execute_process(COMMAND "${PREFIX}/bin/quorix-cli" --lang 2 --adapter sim:family-2 identify
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT status EQUAL 0 OR NOT out MATCHES "Famiglia identificata: EDC16 Audi VW")
  message(FATAL_ERROR "the installed quorix-cli did not speak Italian (status ${status}):\n${out}${err}")
endif()
message(STATUS "installed layout: languages in share/quorix/languages, found by quorix-cli")
