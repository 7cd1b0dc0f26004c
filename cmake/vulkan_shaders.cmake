# The Vulkan back end's built-in programs: every GLSL 450 source under
# data/shaders/vulkan is compiled to SPIR-V at build time into the build
# folder's shaders/vulkan (a data directory the shader lookup searches; no
# .spv lives in the source tree, where it would shadow a fresh build) and
# installed beside the GLSL shaders. The 3D programs include the lighting
# they share with the GLSL ones from data/shaders/glsl.
file(GLOB OV_VULKAN_SHADER_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/data/shaders/vulkan/*.vert ${PROJECT_SOURCE_DIR}/data/shaders/vulkan/*.frag
     ${PROJECT_SOURCE_DIR}/data/shaders/vulkan/*.comp)
set(OV_VULKAN_SPIRV_DIR ${PROJECT_BINARY_DIR}/shaders/vulkan)
set(OV_VULKAN_SPIRV_FILES)
foreach(source IN LISTS OV_VULKAN_SHADER_SOURCES)
  get_filename_component(name ${source} NAME)
  set(spirv ${OV_VULKAN_SPIRV_DIR}/${name}.spv)
  add_custom_command(
    OUTPUT ${spirv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${OV_VULKAN_SPIRV_DIR}
    COMMAND ${GLSLANG_VALIDATOR} -V --target-env vulkan1.0 --quiet --depfile ${spirv}.d
            -I${PROJECT_SOURCE_DIR}/data/shaders/glsl -o ${spirv} ${source}
    DEPENDS ${source}
    DEPFILE ${spirv}.d
    COMMENT "Compiling Vulkan shader ${name}"
    VERBATIM)
  list(APPEND OV_VULKAN_SPIRV_FILES ${spirv})
endforeach()
add_custom_target(ov_vulkan_shaders ALL DEPENDS ${OV_VULKAN_SPIRV_FILES})
install(FILES ${OV_VULKAN_SPIRV_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/shaders/vulkan)
