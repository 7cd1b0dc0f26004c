# The framework as an installable CMake package: a program built on it writes
# find_package(orvane CONFIG REQUIRED) and links orvane::orvane (and any other
# library target the framework has, as orvane::<name>). The libraries install
# under lib/, every header of framework/ under include/orvane/ (the framework's
# own includes are relative to that folder), the shaders under share/orvane/.
#
# A new library target of the framework calls ov_export_library(<target>) in
# place of target_include_directories: that is all it takes to install it.
include(CMakePackageConfigHelpers)

set(OV_PACKAGE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvane)

# Gives a framework library the framework's include folders, in the build and
# once installed, and adds it to the package.
function(ov_export_library target)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/framework>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvane>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT orvaneTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# Writes the export set, the config file and its version file; called once
# every library has been exported.
function(ov_install_package)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/framework/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvane
          FILES_MATCHING PATTERN "*.h")
  install(EXPORT orvaneTargets NAMESPACE orvane:: DESTINATION ${OV_PACKAGE_CMAKE_DIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orvaneConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/orvaneConfig.cmake
                                INSTALL_DESTINATION ${OV_PACKAGE_CMAKE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/orvaneConfig.cmake ${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
                ${PROJECT_SOURCE_DIR}/cmake/library_dependencies.cmake
          DESTINATION ${OV_PACKAGE_CMAKE_DIR})
endfunction()
