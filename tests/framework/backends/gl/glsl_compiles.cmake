# cmake -DEXPAND=<glsl_expand> -DVALIDATOR=<glslangValidator> -DSHADER=<file>
#       -DOUTPUT=<expanded file, same extension> -P glsl_compiles.cmake
# Expands the shader's includes and compiles the result; fails on either step.
execute_process(COMMAND ${EXPAND} ${SHADER} ${OUTPUT} RESULT_VARIABLE expanded)
if(NOT expanded EQUAL 0)
  message(FATAL_ERROR "Cannot expand ${SHADER}")
endif()
execute_process(COMMAND ${VALIDATOR} ${OUTPUT} RESULT_VARIABLE compiled)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "${SHADER} does not compile (expanded text: ${OUTPUT})")
endif()
