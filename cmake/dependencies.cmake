# Every library comes from Debian's packages (scripts/setup.sh installs them).
include(${CMAKE_CURRENT_LIST_DIR}/library_dependencies.cmake)
ov_find_library_dependencies(find_package REQUIRED)
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
