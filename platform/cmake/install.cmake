# Installs the framework for programs built elsewhere: the public header, the
# headless controls with the core headers they use, every library as an
# exported target of the CMake package Quillon, and a pkg-config file per
# backend. Included by ../CMakeLists.txt when QUILLON_INSTALL is on, after
# every library is defined.
include(CMakePackageConfigHelpers)

set(QUILLON_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/quillon)
set(QUILLON_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillon)

install(FILES ${Quillon_SOURCE_DIR}/include/platform/platform.h
        DESTINATION ${QUILLON_INCLUDE_DIR}/platform)
install(FILES ${Quillon_SOURCE_DIR}/backends/headless/headless.h
        DESTINATION ${QUILLON_INCLUDE_DIR}/backends/headless)
install(DIRECTORY ${Quillon_SOURCE_DIR}/core/ DESTINATION ${QUILLON_INCLUDE_DIR}/core
        FILES_MATCHING PATTERN "*.h")

get_property(libraries GLOBAL PROPERTY QUILLON_LIBRARIES)
install(TARGETS ${libraries} EXPORT QuillonTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/quillon)
install(EXPORT QuillonTargets NAMESPACE Quillon:: DESTINATION ${QUILLON_CMAKE_DIR})

get_property(data_files GLOBAL PROPERTY QUILLON_DATA_FILES)
if(data_files)
  install(FILES ${data_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon)
endif()

# What the config file finds before it loads the targets.
get_property(dependencies GLOBAL PROPERTY QUILLON_DEPENDENCIES)
list(REMOVE_DUPLICATES dependencies)
set(QUILLON_FIND_DEPENDENCIES "")
foreach(dependency IN LISTS dependencies)
  string(APPEND QUILLON_FIND_DEPENDENCIES "find_dependency(${dependency})\n")
endforeach()
get_property(modules GLOBAL PROPERTY QUILLON_PKG_MODULES)
if(modules)
  string(APPEND QUILLON_FIND_DEPENDENCIES "find_dependency(PkgConfig)\n")
  foreach(module IN LISTS modules)
    # "PREFIX module...", as the backend asked pkg-config for it.
    string(REPLACE " " ";" words "${module}")
    list(POP_FRONT words prefix)
    list(JOIN words " " names)
    string(APPEND QUILLON_FIND_DEPENDENCIES "pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${names})\n")
  endforeach()
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/QuillonConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/QuillonConfig.cmake
                              INSTALL_DESTINATION ${QUILLON_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuillonConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuillonConfig.cmake ${PROJECT_BINARY_DIR}/QuillonConfigVersion.cmake
        DESTINATION ${QUILLON_CMAKE_DIR})

# pkg-config: a backend's objects and the runtime's in one archive. The runtime
# calls the backend and the backend the runtime: a linker resolves that within
# one archive, whereas across two it reads each once, in order (and pkg-config
# keeps only the last of a flag named twice).
set(helper_libs "")
foreach(library IN LISTS libraries)
  get_target_property(type ${library} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" AND NOT library MATCHES "^quillon_(core|runtime)$")
    string(APPEND helper_libs " -l${library}")
  endif()
endforeach()
get_target_property(runtime_sources quillon_runtime SOURCES)
list(TRANSFORM runtime_sources PREPEND ${Quillon_SOURCE_DIR}/)
foreach(backend IN ITEMS ${QUILLON_DISPLAY} headless)
  add_library(quillon_${backend}_archive STATIC $<TARGET_OBJECTS:quillon_backend_${backend}>
                                                ${runtime_sources})
  target_link_libraries(quillon_${backend}_archive PRIVATE quillon_core)
  set_target_properties(quillon_${backend}_archive PROPERTIES OUTPUT_NAME quillon-${backend})
  install(TARGETS quillon_${backend}_archive ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  get_property(QUILLON_PC_REQUIRES GLOBAL PROPERTY QUILLON_PC_REQUIRES_${backend})
  list(JOIN QUILLON_PC_REQUIRES " " QUILLON_PC_REQUIRES)
  set(QUILLON_PC_BACKEND ${backend})
  # A group: the helpers call each other in no one order.
  set(QUILLON_PC_LIBS "-Wl,--start-group -lquillon-${backend}${helper_libs} -lquillon_core -Wl,--end-group")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quillon.pc.in ${PROJECT_BINARY_DIR}/quillon-${backend}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/quillon-${backend}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
