# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSCRATCH=... -DCOMPILER=... -DFLAGS=... -P install_and_build.cmake
# Installs the built framework into a scratch prefix, builds the consumer
# program against that prefix alone, and runs it from the installed bin/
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

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${SCRATCH}/build -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${COMPILER} "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${SCRATCH}/build)
# A program of its own, it does not keep the GL driver loaded as the test
# binaries do: the driver's leaks would be reported without a library name,
# so its run is not leak-checked.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ORVANE_DATA_DIR=${prefix}/share/orvane
                        "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:detect_leaks=0"
                        ${SCRATCH}/build/sprite_and_text ${SCRATCH}/shot.png
                WORKING_DIRECTORY ${prefix}/bin RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sprite_and_text failed (${result}):\n${output}")
endif()
