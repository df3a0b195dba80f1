# The installed CMake package: find_package(tinct) gives tinct::host (the
# host as a shared library, its headers as <tinct/host.h>), tinct::pixmap,
# tinct::abi and tinct::plugin, whose file is the plug-in to load:
#
#   find_package(tinct 0.1 REQUIRED)
#   target_link_libraries(app PRIVATE tinct::host)
#   target_compile_definitions(app PRIVATE TINCT_PLUGIN_PATH="$<TARGET_FILE:tinct::plugin>")
#
# The exported files name everything relative to where they lie, so the
# prefix can move. The same names are aliases in the tree, so the examples
# build alike in it and against an installation.
include(CMakePackageConfigHelpers)
set(TINCT_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tinct)

set_target_properties(tinct_abi PROPERTIES EXPORT_NAME abi)
set_target_properties(tinct_pixmap PROPERTIES EXPORT_NAME pixmap)
set_target_properties(tinct_host_shared PROPERTIES EXPORT_NAME host)
set_target_properties(tinct_plugin PROPERTIES EXPORT_NAME plugin)
target_include_directories(tinct_host_shared INTERFACE
  $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(tinct::abi ALIAS tinct_abi)
add_library(tinct::pixmap ALIAS tinct_pixmap)
add_library(tinct::host ALIAS tinct_host_shared)
add_library(tinct::plugin ALIAS tinct_plugin)

install(EXPORT tinctTargets NAMESPACE tinct:: DESTINATION ${TINCT_CMAKE_INSTALL_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tinctConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tinctConfig.cmake
  INSTALL_DESTINATION ${TINCT_CMAKE_INSTALL_DIR})
# One major version is one binary interface, as the libraries' SONAMEs say.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tinctConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tinctConfig.cmake ${PROJECT_BINARY_DIR}/tinctConfigVersion.cmake
        DESTINATION ${TINCT_CMAKE_INSTALL_DIR})
