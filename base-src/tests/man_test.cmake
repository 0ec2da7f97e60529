# cmake -DGROFF=... -DPAGE=... -P man_test.cmake: the page formats with no warning.
execute_process(COMMAND ${GROFF} -ww -z -mdoc ${PAGE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff: ${rc} ${out}${err}")
endif()
