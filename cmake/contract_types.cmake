# Compares (MODE=check) or rewrites (MODE=update) a checked-in file of the web
# UI against the output of `marlinde-contracts SUBCOMMAND`.
#   cmake -DTOOL=... -DSUBCOMMAND=export-types|export-command-declarations -DFILE=... -DMODE=check|update
#         -P contract_types.cmake
execute_process(COMMAND "${TOOL}" "${SUBCOMMAND}" OUTPUT_VARIABLE generated RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "marlinde-contracts ${SUBCOMMAND} failed with status ${status}")
endif()
if(MODE STREQUAL "update")
  file(WRITE "${FILE}" "${generated}")
  return()
endif()
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} is missing; build the target web_contract_types to write it")
endif()
file(READ "${FILE}" checked_in)
if(NOT checked_in STREQUAL generated)
  message(FATAL_ERROR
    "${FILE} differs from the output of marlinde-contracts ${SUBCOMMAND}; "
    "build the target web_contract_types to regenerate it and commit the result")
endif()
message(STATUS "${FILE} matches marlinde-contracts ${SUBCOMMAND}")
