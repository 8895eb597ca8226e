# The Debian packages (`make deb`: CPack's DEB generator, one package per install component of
# cmake/Install.cmake). Configure with -DCMAKE_INSTALL_PREFIX=/usr -DFISCAL_DEB=ON, build, run
# `cpack -G DEB`:
#   libtapevault1      libtapevault.so.1 and the SQLite collation module
#   libtapevault-dev   header, libtapevault.so, tapevault.pc, find_package(Tapevault)
#   tapevault          the command line and its manual page
#   libinvoprint1      libinvoprint.so.1
#   invoprint-data     the DANFE templates (architecture-independent)
#   libinvoprint-dev   header, libinvoprint.so, invoprint.pc, find_package(Invoprint)
#   invoprint          the command line and its manual page
# Dependencies on other Debian packages come from dpkg-shlibdeps (package dpkg-dev), plus the fonts
# and desktop tools that the DANFE library uses at run time.
option(FISCAL_DEB "Install the Debian documentation files (copyright, changelog) of each package" OFF)

set(CPACK_PACKAGE_NAME fiscal)
set(CPACK_PACKAGE_VENDOR "Fiscal libraries project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Fiscal libraries maintainers <maintainers@fiscal.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE fiscal)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The library packages refresh the loader's cache through dpkg's ldconfig trigger; their own
# postinst and postrm stand in for CPack's, which would call ldconfig directly.
set(fiscal_ldconfig ${PROJECT_SOURCE_DIR}/cmake/deb/triggers ${PROJECT_SOURCE_DIR}/cmake/deb/postinst
  ${PROJECT_SOURCE_DIR}/cmake/deb/postrm)
set(CPACK_DEBIAN_TAPEVAULT-RUNTIME_PACKAGE_CONTROL_EXTRA ${fiscal_ldconfig})
set(CPACK_DEBIAN_INVOPRINT-RUNTIME_PACKAGE_CONTROL_EXTRA ${fiscal_ldconfig})

set(fiscal_components tapevault-runtime tapevault-dev tapevault-tools)
if(TARGET invoprint)
  list(APPEND fiscal_components invoprint-runtime invoprint-data invoprint-dev)
  if(TARGET invoprint_cli)
    list(APPEND fiscal_components invoprint-tools)
  endif()
endif()
set(CPACK_COMPONENTS_ALL ${fiscal_components})

# name | section | synopsis | description
set(pkg_tapevault-runtime libtapevault${PROJECT_VERSION_MAJOR} libs
  "fiscal-printer memory: download, fiscal database, Sintegra (library)"
  "Tapevault serves fiscal printers (ECF): it downloads their fiscal memory\nand detail-tape memory over a serial line into a .mfd file, replays that\nfile through an emulator of the printer into a fiscal database (SQLite)\nand writes the monthly Sintegra file.\n\nThis package holds the shared library and tapevault_collation, the\nlibrary's text order as a collation for other SQLite programs.")
set(pkg_tapevault-dev libtapevault-dev libdevel
  "fiscal-printer memory: download, fiscal database, Sintegra (development)"
  "The C header, the development link, the pkg-config file (tapevault) and\nthe CMake package (find_package(Tapevault)) for programs that call the\nTapevault library.")
set(pkg_tapevault-tools tapevault utils
  "fiscal-printer memory: download, fiscal database, Sintegra (command line)"
  "The tapevault command: download a fiscal printer's memory, inspect and\ndump .mfd files, replay them into a fiscal database, reproduce the\nprinted documents, write the Sintegra file; and a virtual printer that\nwrites .mfd files and serves them on a pseudo-terminal.")
set(pkg_invoprint-runtime libinvoprint${PROJECT_VERSION_MAJOR} libs
  "DANFE of an electronic invoice (NF-e) (library)"
  "Invoprint turns an authorised NF-e XML into its DANFE, the printed\nauxiliary document of the electronic invoice: the seven data tables of\nthe DANFE, a banded report rendered to PDF or PNG, the tables handed\nback to the host program, and e-mail through the desktop's mail program.\n\nThis package holds the shared library.")
set(pkg_invoprint-data invoprint-data misc
  "DANFE of an electronic invoice (NF-e) (report templates)"
  "The DANFE report templates read by the invoprint command and by host\nprograms of the Invoprint library: danfe.xml and danfe-nacional.xml.")
set(pkg_invoprint-dev libinvoprint-dev libdevel
  "DANFE of an electronic invoice (NF-e) (development)"
  "The C header, the development link, the pkg-config file (invoprint) and\nthe CMake package (find_package(Invoprint)) for programs that call the\nInvoprint library.")
set(pkg_invoprint-tools invoprint utils
  "DANFE of an electronic invoice (NF-e) (command line)"
  "The invoprint command: the DANFE of an NF-e as PDF, page images or\npreview, its seven data tables as text, JSON or CSV, and e-mail through\nthe desktop's mail program.")

foreach(component ${fiscal_components})
  string(TOUPPER ${component} C)
  list(GET pkg_${component} 0 name)
  list(GET pkg_${component} 1 section)
  list(GET pkg_${component} 2 synopsis)
  list(GET pkg_${component} 3 description)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${C}_PACKAGE_SECTION ${section})
  set(CPACK_COMPONENT_${C}_DESCRIPTION "${synopsis}\n${description}")
  set(fiscal_package_${component} ${name})
endforeach()

set(CPACK_COMPONENT_TAPEVAULT-DEV_DEPENDS tapevault-runtime)
set(CPACK_COMPONENT_INVOPRINT-DEV_DEPENDS invoprint-runtime)
set(CPACK_COMPONENT_INVOPRINT-TOOLS_DEPENDS invoprint-data)
set(CPACK_DEBIAN_INVOPRINT-DATA_PACKAGE_ARCHITECTURE all)
# The DANFE is drawn with the Liberation fonts (Sans Narrow comes from the first package only);
# the preview and the e-mail go through the desktop's viewer and mail program (xdg-utils).
set(fiscal_danfe_depends "fonts-liberation, fonts-liberation2")
set(CPACK_DEBIAN_INVOPRINT-RUNTIME_PACKAGE_DEPENDS "${fiscal_danfe_depends}")
set(CPACK_DEBIAN_INVOPRINT-RUNTIME_PACKAGE_RECOMMENDS "invoprint-data, xdg-utils")
set(CPACK_DEBIAN_INVOPRINT-TOOLS_PACKAGE_DEPENDS "${fiscal_danfe_depends}")
set(CPACK_DEBIAN_INVOPRINT-TOOLS_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_INVOPRINT-DEV_PACKAGE_RECOMMENDS "invoprint-data, pkg-config")
set(CPACK_DEBIAN_TAPEVAULT-DEV_PACKAGE_RECOMMENDS "pkg-config")
set(CPACK_DEBIAN_TAPEVAULT-TOOLS_PACKAGE_SUGGESTS "sqlite3")

# Every Debian package carries its copyright file and changelog in /usr/share/doc/<package>/.
if(FISCAL_DEB)
  string(TIMESTAMP fiscal_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(changelog ${PROJECT_BINARY_DIR}/deb/changelog.Debian)
  file(WRITE ${changelog}
    "fiscal (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
    "  * Built from the project's sources with CPack (make deb).\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${fiscal_changelog_date}\n")
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND gzip -9n -c ${changelog} > ${changelog}.gz
    DEPENDS ${changelog} VERBATIM)
  add_custom_target(deb_docs DEPENDS ${changelog}.gz)
  add_dependencies(programs deb_docs)
  # Lintian overrides: the packages are not uploads to Debian (no bug to close), and the collation
  # module is loaded by name, not linked, so it has neither a versioned name nor a development link.
  foreach(component ${fiscal_components})
    set(package ${fiscal_package_${component}})
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/deb/copyright ${changelog}.gz
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
      COMPONENT ${component})
    set(overrides "${package}: initial-upload-closes-no-bugs\n")
    if(component MATCHES "-runtime$")
      # the empty postinst and postrm that keep CPack's ldconfig calls out (see above)
      string(APPEND overrides "${package}: maintainer-script-empty\n")
    endif()
    if(component STREQUAL "tapevault-runtime")
      string(APPEND overrides
        "${package}: shared-library-lacks-version *tapevault_collation.so*\n"
        "${package}: lacks-unversioned-link-to-shared-library *tapevault_collation.so*\n")
    endif()
    file(WRITE ${PROJECT_BINARY_DIR}/deb/lintian/${package} "${overrides}")
    install(FILES ${PROJECT_BINARY_DIR}/deb/lintian/${package}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
  endforeach()
endif()

include(CPack)
