# What `cmake --install` puts where, for a host program and for people:
#   lib/        libtapevault.so.1, libinvoprint.so.1 (SONAME = the project's major version), the
#               development links libtapevault.so and libinvoprint.so, the collation module
#               tapevault_collation.so (beside the libraries, so SQLite's `.load tapevault_collation`
#               finds it by name once the folder is on the loader's path, as /usr/lib/<arch> is)
#   lib/pkgconfig/        tapevault.pc, invoprint.pc
#   lib/cmake/Tapevault/, lib/cmake/Invoprint/   find_package() files with imported targets
#   include/tapevault/, include/invoprint/       the public C headers
#   bin/        the command lines tapevault and invoprint
#   share/invoprint/report/   the DANFE templates (the command line reads them from here; a host
#               copies one beside its executable or points InvoprintSetHostFolder here)
#   share/man/man1/           the manual pages
#   share/doc/tapevault/      the README (the virtual printer's script format) and an example script
# Every file belongs to one component, and each component becomes one Debian package
# (cmake/Package.cmake): tapevault-runtime, tapevault-dev, invoprint-runtime, invoprint-data,
# invoprint-dev, tapevault-tools, invoprint-tools.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FISCAL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(FISCAL_REPORT_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/invoprint/report)

# The version text of both libraries, compiled into the one file that answers it.
set_source_files_properties(${PROJECT_SOURCE_DIR}/tapevault/front/version.cpp
  DIRECTORY ${PROJECT_SOURCE_DIR}/tapevault
  PROPERTIES COMPILE_DEFINITIONS "TAPEVAULT_VERSION_TEXT=\"${PROJECT_VERSION}\"")

set_target_properties(tapevault PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
# The module gets a SONAME too: it lives in a library folder, where the loader's cache expects one.
target_link_options(tapevault_collation PRIVATE -Wl,-soname,tapevault_collation.so)
target_include_directories(tapevault INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS tapevault EXPORT TapevaultTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT tapevault-runtime
    NAMELINK_COMPONENT tapevault-dev)
install(TARGETS tapevault_collation
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tapevault-runtime)
install(FILES ${PROJECT_SOURCE_DIR}/tapevault/include/tapevault.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tapevault COMPONENT tapevault-dev)
install(TARGETS tapevault_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tapevault-tools)
# The README describes the virtual printer's script format (`tapevault simulate --help` points to
# it); a script of a day of sales goes beside it.
install(FILES ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tapevault COMPONENT tapevault-tools)
install(FILES ${PROJECT_SOURCE_DIR}/tools/vprinter/examples/shop-day.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tapevault/examples COMPONENT tapevault-tools)

if(TARGET invoprint)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/invoprint/version.cpp
    DIRECTORY ${PROJECT_SOURCE_DIR}/invoprint
    PROPERTIES COMPILE_DEFINITIONS "INVOPRINT_VERSION_TEXT=\"${PROJECT_VERSION}\"")
  # Where an installed program finds the templates: relative to its own folder first (a prefix
  # that was moved, or staged with DESTDIR, still works), then the configured prefix. A program of
  # the build tree has no such folder beside it and reads the source tree's templates.
  file(RELATIVE_PATH report_from_bindir
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/invoprint/report)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/invoprint/report/danfe.cpp
    DIRECTORY ${PROJECT_SOURCE_DIR}/invoprint
    PROPERTIES COMPILE_DEFINITIONS
      "INVOPRINT_REPORT_DIR_FROM_BINDIR=\"${report_from_bindir}\";INVOPRINT_REPORT_INSTALL_DIR=\"${CMAKE_INSTALL_FULL_DATADIR}/invoprint/report\"")

  set_target_properties(invoprint PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(invoprint INTERFACE
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS invoprint EXPORT InvoprintTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT invoprint-runtime
      NAMELINK_COMPONENT invoprint-dev)
  install(FILES ${PROJECT_SOURCE_DIR}/invoprint/include/invoprint.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/invoprint COMPONENT invoprint-dev)
  file(GLOB report_templates ${PROJECT_SOURCE_DIR}/invoprint/report/*.xml)
  install(FILES ${report_templates}
    DESTINATION ${FISCAL_REPORT_INSTALL_DIR} COMPONENT invoprint-data)
  if(TARGET invoprint_cli)
    install(TARGETS invoprint_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT invoprint-tools)
  endif()
endif()

# pkg-config files. They are written when installing, with the prefix of that install
# (`cmake --install build --prefix P` gives P), so the prefix configured at build time does not
# leak into them; DESTDIR stages them without changing what they say.
function(fiscal_pkgconfig name component)
  set(in ${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in)
  set(out ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc)
  foreach(dir LIBDIR INCLUDEDIR DATADIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(pc_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  install(CODE "
    set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(PC_LIBDIR [[${pc_LIBDIR}]])
    set(PC_INCLUDEDIR [[${pc_INCLUDEDIR}]])
    set(PC_DATADIR [[${pc_DATADIR}]])
    set(PC_VERSION ${PROJECT_VERSION})
    configure_file([[${in}]] [[${out}]] @ONLY)
  " COMPONENT ${component})
  install(FILES ${out} DESTINATION ${FISCAL_PKGCONFIG_DIR} COMPONENT ${component})
endfunction()

# CMake package files: find_package(Tapevault) gives Tapevault::tapevault, find_package(Invoprint)
# Invoprint::invoprint (and Invoprint_REPORT_DIR, the folder of the DANFE templates).
function(fiscal_cmake_package package target component)
  set(dest ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  install(EXPORT ${package}Targets NAMESPACE ${package}:: DESTINATION ${dest} COMPONENT ${component})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/${package}Config.cmake.in
    ${PROJECT_BINARY_DIR}/cmake/${package}Config.cmake
    INSTALL_DESTINATION ${dest}
    PATH_VARS FISCAL_REPORT_INSTALL_DIR CMAKE_INSTALL_INCLUDEDIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/${package}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/${package}Config.cmake
    ${PROJECT_BINARY_DIR}/cmake/${package}ConfigVersion.cmake
    DESTINATION ${dest} COMPONENT ${component})
endfunction()

fiscal_pkgconfig(tapevault tapevault-dev)
fiscal_cmake_package(Tapevault tapevault tapevault-dev)
if(TARGET invoprint)
  fiscal_pkgconfig(invoprint invoprint-dev)
  fiscal_cmake_package(Invoprint invoprint invoprint-dev)
endif()

# The manual pages, kept by hand in man/ and installed compressed as Debian wants them.
set(man_pages tapevault.1)
if(TARGET invoprint_cli)
  list(APPEND man_pages invoprint.1)
endif()
set(man_outputs)
foreach(page ${man_pages})
  set(out ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}
    VERBATIM)
  list(APPEND man_outputs ${out})
  string(REGEX REPLACE "\\.1$" "" tool ${page})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${tool}-tools)
endforeach()
add_custom_target(manpages ALL DEPENDS ${man_outputs})
add_dependencies(programs manpages)

# The check of all of this: install into a temporary prefix, build the C example against it with
# pkg-config and with find_package, run it and the Python example there.
if(NOT FUZZ AND TARGET invoprint)
  find_program(PYTHON3 python3)
  add_test(NAME install_and_host_examples
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/run.sh
      ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR} ${CMAKE_COMMAND} ${CMAKE_C_COMPILER}
      "${PYTHON3}" "$<IF:$<BOOL:${SANITIZE}>,sanitize,plain>")
  set_tests_properties(install_and_host_examples PROPERTIES TIMEOUT 300)
endif()
