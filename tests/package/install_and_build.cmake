# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DCOMPILER=... -DFLAGS=... -P install_and_build.cmake
# Installs the built framework and game into a scratch prefix, builds the
# consumer programs against that prefix alone, and runs the installed copies
# from their own files: the consumer from the installed bin/ folder (where
# the default fonts are) and from elsewhere, the game from elsewhere; with an
# empty data directory the consumer must fail, naming the shader it lacks.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nfailed (${result}):\n${output}")
  endif()
endfunction()

set(prefix ${SCRATCH}/prefix)
file(REMOVE_RECURSE ${SCRATCH})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(installed include/orvane/core/display.h lib/cmake/orvane/orvaneConfig.cmake
                  lib/cmake/orvane/orvaneConfigVersion.cmake share/orvane/shaders
                  share/orvane/fonts/DejaVuSansMono.ttf bin/assets/fonts/DejaVuSansMono.ttf bin/orvane-hlsl-worker)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the install lacks ${installed}")
  endif()
endforeach()

# The first-program page shows the program as it is in its source file.
file(READ ${SOURCE_DIR}/docs/first-program.md page)
file(READ ${SOURCE_DIR}/tests/package/consumer/first_program.cpp first_program)
string(FIND "${page}" "```cpp\n${first_program}```" shown)
if(shown EQUAL -1)
  message(FATAL_ERROR "docs/first-program.md's first program differs from tests/package/consumer/first_program.cpp")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${SCRATCH}/build -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${COMPILER} "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${SCRATCH}/build)

# Programs of their own, they do not keep the GL driver loaded as the test
# binaries do: the driver's leaks would be reported without a library name,
# so their runs are not leak-checked. An empty folder stands for the data
# directory that is missing, and for the platform's fonts folder where the
# installed copy must do without it.
set(empty ${SCRATCH}/empty)
file(MAKE_DIRECTORY ${empty})
set(unchecked "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0")

# installed_run(<expected: 0 or FAIL> <working folder> <program and arguments...> ENV <VAR=value...>)
function(installed_run expected folder)
  cmake_parse_arguments(R "" "" "ENV" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${unchecked} ${R_ENV} ${R_UNPARSED_ARGUMENTS}
                  WORKING_DIRECTORY ${folder} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(last_output "${output}" PARENT_SCOPE)
  if(expected STREQUAL "FAIL" AND result EQUAL 0)
    message(FATAL_ERROR "${R_UNPARSED_ARGUMENTS} succeeded where it should fail:\n${output}")
  elseif(NOT expected STREQUAL "FAIL" AND NOT result EQUAL 0)
    message(FATAL_ERROR "${R_UNPARSED_ARGUMENTS} failed (${result}):\n${output}")
  endif()
endfunction()

installed_run(0 ${prefix}/bin ${SCRATCH}/build/sprite_and_text ${SCRATCH}/shot.png
              ENV ORVANE_DATA_DIR=${prefix}/share/orvane)
# Away from bin/ and with no data directory named, the shaders and the fonts
# come from the data folder installed with the library.
installed_run(0 ${SCRATCH} ${SCRATCH}/build/sprite_and_text ${SCRATCH}/away.png
              ENV --unset=ORVANE_DATA_DIR XDG_DATA_DIRS=${empty})
# Nothing of the build tree stands in for missing shaders, and the failure
# names every folder it looked in, the installed one among them.
file(RENAME ${prefix}/share/orvane/shaders ${SCRATCH}/hidden_shaders)
installed_run(FAIL ${prefix}/bin ${SCRATCH}/build/sprite_and_text ${SCRATCH}/none.png ENV ORVANE_DATA_DIR=${empty})
file(RENAME ${SCRATCH}/hidden_shaders ${prefix}/share/orvane/shaders)
string(CONCAT named "Unable to read GLSL shader: ${empty}/shaders/glsl/default_2d.vert (tried ${empty}/shaders, "
       "${SCRATCH}/build/shaders, ${SCRATCH}/build/share/orvane/shaders, ${SCRATCH}/share/orvane/shaders, "
       "${prefix}/share/orvane/shaders, "
       "/usr/local/share/orvane/shaders)")
string(FIND "${last_output}" "${named}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "without shaders the consumer did not name the one it lacks and where it looked:\n"
                      "${last_output}\nexpected:\n${named}")
endif()
# The first program loads a model of its own: one lit triangle. It runs from
# anywhere.
file(WRITE ${SCRATCH}/triangle.obj "v -0.8 -0.6 0\nv 0.8 -0.6 0\nv 0 0.8 0\nvn 0 0 1\nf 1//1 2//1 3//1\n")
installed_run(0 ${SCRATCH} ${SCRATCH}/build/first_program ${SCRATCH}/triangle.obj ${SCRATCH}/first_program.png
              ENV --unset=ORVANE_DATA_DIR)
if(NOT EXISTS ${SCRATCH}/first_program.png)
  message(FATAL_ERROR "first_program saved no screenshot:\n${last_output}")
endif()
# The installed game finds its shaders in the prefix's share/orvane.
installed_run(0 ${SCRATCH} ${prefix}/bin/vortallion --gl --shot ${SCRATCH}/game.png --shot-at 0
              ENV --unset=ORVANE_DATA_DIR LD_LIBRARY_PATH=${prefix}/lib)
if(NOT EXISTS ${SCRATCH}/game.png)
  message(FATAL_ERROR "the installed game saved no screenshot:\n${last_output}")
endif()
