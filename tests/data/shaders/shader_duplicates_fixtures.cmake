# cmake -DPYTHON=<python3> -DCHECK=<shader_duplicates.py> -DFOLDER=<scratch folder> -P shader_duplicates_fixtures.cmake
# Runs the shader duplicate check on small trees: ten lines one file shares
# with another, apart from indentation, blank lines and a lone brace, fail it
# and are named; nine pass.

# `count` numbered statements, one a line, indented by `indent`.
function(statements count indent out)
  set(text "")
  foreach(i RANGE 1 ${count})
    string(APPEND text "${indent}colour += texture(uTexture, vUv * ${i}.0).rgb;\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes a.frag with `shared` statements and b.glsl with the same ones laid
# out another way, runs the check and leaves its exit code and output.
function(check shared code_out output_out)
  file(REMOVE_RECURSE ${FOLDER})
  statements(${shared} "    " a)
  statements(${shared} "        " b)
  file(WRITE ${FOLDER}/glsl/a.frag "#version 430 core\nvoid main() {\n${a}    oColour = vec4(colour, 1.0);\n}\n")
  file(WRITE ${FOLDER}/vulkan/b.glsl "vec3 shade() {\n    {\n\n${b}\n    }\n    return colour * 0.5;\n}\n")
  execute_process(COMMAND ${PYTHON} ${CHECK} ${FOLDER} RESULT_VARIABLE code OUTPUT_VARIABLE output)
  set(${code_out} ${code} PARENT_SCOPE)
  set(${output_out} "${output}" PARENT_SCOPE)
endfunction()

check(10 code output)
if(NOT code EQUAL 1 OR NOT output MATCHES "10 identical lines: glsl/a.frag:3-12 and vulkan/b.glsl:4-13")
  message(FATAL_ERROR "ten shared lines were not reported (exit ${code}):\n${output}")
endif()
check(9 code output)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "nine shared lines were reported (exit ${code}):\n${output}")
endif()
file(REMOVE_RECURSE ${FOLDER})
