# Regenerates the closing image and compares it with the committed source.
execute_process(COMMAND ${CRUNCH} ${PICTURE} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kestrel-crunch failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "${COMMITTED} is not what kestrel-crunch makes of ${PICTURE}; regenerate it")
endif()
