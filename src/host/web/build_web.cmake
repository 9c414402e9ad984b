# Configures (once) and builds the web viewer's own build tree BUILD from SOURCE with
# Emscripten's cmake wrapper EMCMAKE.
if(NOT EXISTS ${BUILD}/CMakeCache.txt)
  execute_process(COMMAND ${EMCMAKE} ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -DCMAKE_BUILD_TYPE=MinSizeRel
                          -DLECTERN_TESTS=OFF -DLECTERN_BENCH=OFF
                  RESULT_VARIABLE configured OUTPUT_QUIET)
  if(NOT configured EQUAL 0)
    file(REMOVE ${BUILD}/CMakeCache.txt)
    message(FATAL_ERROR "configuring the web build in ${BUILD} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the web viewer failed")
endif()
