# The libraries the framework's library targets link, in one list used twice:
# the build runs `ov_find_library_dependencies(find_package REQUIRED)`, and the
# installed orvaneConfig.cmake runs `ov_find_library_dependencies(find_dependency)`
# so that a program using the package finds the same ones. Add a library here
# when a framework target starts to link it.
macro(ov_find_library_dependencies finder)
  cmake_language(CALL ${finder} SDL2 CONFIG ${ARGN})
  cmake_language(CALL ${finder} SDL2_ttf CONFIG ${ARGN})
  cmake_language(CALL ${finder} SDL2_image CONFIG ${ARGN})
  cmake_language(CALL ${finder} SDL2_mixer CONFIG ${ARGN})
  cmake_language(CALL ${finder} OpenGL ${ARGN} COMPONENTS OpenGL)
  cmake_language(CALL ${finder} GLEW ${ARGN})
  cmake_language(CALL ${finder} Vulkan ${ARGN})
  cmake_language(CALL ${finder} PNG ${ARGN})
  cmake_language(CALL ${finder} ZLIB ${ARGN})
  cmake_language(CALL ${finder} nlohmann_json CONFIG ${ARGN})
  cmake_language(CALL ${finder} pugixml CONFIG ${ARGN})
  cmake_language(CALL ${finder} glm CONFIG ${ARGN})
  cmake_language(CALL ${finder} Threads ${ARGN})
  # glslang's exported targets name Threads::Threads, so Threads comes first.
  cmake_language(CALL ${finder} glslang CONFIG ${ARGN})
  cmake_language(CALL ${finder} spirv_cross_c_shared CONFIG ${ARGN})
  # The DirectX headers and libmodplug come with a pkg-config module only.
  cmake_language(CALL ${finder} PkgConfig ${ARGN})
  pkg_check_modules(DXHEADERS REQUIRED IMPORTED_TARGET DirectX-Headers>=1.606)
  pkg_check_modules(MODPLUG REQUIRED IMPORTED_TARGET libmodplug)
endmacro()
