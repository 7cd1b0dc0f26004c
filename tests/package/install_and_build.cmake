# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DCOMPILER=... -DFLAGS=... -P install_and_build.cmake
# Installs the built framework into a scratch prefix, builds the consumer
# programs against that prefix alone, and runs them from the installed bin/
# folder (where the default fonts are) with the installed shaders.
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
                  lib/cmake/orvane/orvaneConfigVersion.cmake share/orvane/shaders)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the install lacks ${installed}")
  endif()
endforeach()

# The README shows the first program as it is in its source file.
file(READ ${SOURCE_DIR}/README.md readme)
file(READ ${SOURCE_DIR}/tests/package/consumer/first_program.cpp first_program)
string(FIND "${readme}" "```cpp\n${first_program}```" shown)
if(shown EQUAL -1)
  message(FATAL_ERROR "README.md's first program differs from tests/package/consumer/first_program.cpp")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${SCRATCH}/build -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${COMPILER} "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${SCRATCH}/build)
# A program of its own, it does not keep the GL driver loaded as the test
# binaries do: the driver's leaks would be reported without a library name,
# so its runs are not leak-checked. Each runs from the installed bin/ folder.
function(run_installed program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ORVANE_DATA_DIR=${prefix}/share/orvane
                          "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0" ${SCRATCH}/build/${program} ${ARGN}
                  WORKING_DIRECTORY ${prefix}/bin RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} failed (${result}):\n${output}")
  endif()
endfunction()

run_installed(sprite_and_text ${SCRATCH}/shot.png)
# The first program loads a model of its own: one lit triangle.
file(WRITE ${SCRATCH}/triangle.obj "v -0.8 -0.6 0\nv 0.8 -0.6 0\nv 0 0.8 0\nvn 0 0 1\nf 1//1 2//1 3//1\n")
run_installed(first_program ${SCRATCH}/triangle.obj ${SCRATCH}/first_program.png)
if(NOT EXISTS ${SCRATCH}/first_program.png)
  message(FATAL_ERROR "first_program saved no screenshot")
endif()
