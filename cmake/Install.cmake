# Installation, in two components that scripts/build-package.sh makes into Debian packages:
#   nomina     (zentar-nomina, a clerk's desktop)
#     ${bindir}             zentar-menu, zentar-nomina (launcher), zentar-demo-db, znmriret-batch
#     ${libdir}/zentar      libZNmRiret.so, libZOpParams.so, libZOpError.so
#     ${datadir}/zentar     guia/: the user guide as HTML pages (F1 opens it)
#     the desktop entry, the icon, the manual pages, the user README
#   appserver  (zentar-appserver, the office's server: no window system)
#     ${bindir}             zentar-appserver, zentar-admin
#     /lib/systemd/system   zentar-appserver.service
#     /etc/zentar           appserver.ini, the server's settings (a conffile)
#     their manual pages, the guide's server chapter
# The installation root of each user (the suite's C:\Zentar) stays per user: $ZENTAR_HOME, or
# the XDG data folder; nothing is installed there.

install(TARGETS zentar-menu zentar-demo-db znmriret-batch
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT nomina)
install(TARGETS ZNmRiret ZOpParams ZOpError
  LIBRARY DESTINATION ${ZENTAR_INSTALL_LIBDIR} COMPONENT nomina)
# The launcher carries the version it answers --version with; it lands beside the programs of a
# build too, so that it runs from there.
configure_file(${CMAKE_SOURCE_DIR}/packaging/zentar-nomina.in ${CMAKE_BINARY_DIR}/bin/zentar-nomina
  @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CMAKE_BINARY_DIR}/bin/zentar-nomina DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT nomina)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zentar-nomina.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT nomina)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zentar-nomina.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT nomina)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/README.usuario
  DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README COMPONENT nomina)

# The guide rendered as HTML at build time (Debian's python3-markdown), in the build's own
# share/zentar so that the programs of a build find it as installed ones do.
find_program(ZENTAR_PYTHON3 python3 HINTS /usr/bin NO_DEFAULT_PATH)
if(NOT ZENTAR_PYTHON3)
  find_program(ZENTAR_PYTHON3 python3)
endif()
set(zentar_guia_html ${CMAKE_BINARY_DIR}/share/zentar/guia)
if(ZENTAR_PYTHON3)
  execute_process(COMMAND ${ZENTAR_PYTHON3} -c "import markdown"
    RESULT_VARIABLE zentar_markdown_missing OUTPUT_QUIET ERROR_QUIET)
endif()
if(ZENTAR_PYTHON3 AND NOT zentar_markdown_missing)
  file(GLOB zentar_guia_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/guia/*.md
    ${CMAKE_SOURCE_DIR}/docs/guia/img/*)
  add_custom_command(OUTPUT ${zentar_guia_html}/index.html
    COMMAND ${ZENTAR_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/guia-html.py
      ${CMAKE_SOURCE_DIR}/docs/guia ${zentar_guia_html}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/guia-html.py ${zentar_guia_sources}
    COMMENT "Rendering the user guide as HTML")
  add_custom_target(zentar-guia ALL DEPENDS ${zentar_guia_html}/index.html)
  install(DIRECTORY ${zentar_guia_html} DESTINATION ${ZENTAR_INSTALL_DATADIR} COMPONENT nomina)
else()
  message(WARNING "python3 with the markdown module (Debian's python3-markdown) is missing: "
    "the user guide is not rendered and F1 finds no guide")
endif()

# The network server and its administration command.
install(TARGETS zentar-appserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT appserver)
if(TARGET zentar-admin)
  install(TARGETS zentar-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT appserver)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/netserver/zentar-appserver.service
  DESTINATION /lib/systemd/system COMPONENT appserver)
# The guide's server chapter goes with the server too, which has no desktop package beside it.
install(FILES ${CMAKE_SOURCE_DIR}/docs/guia/07-servidor.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zentar-appserver RENAME guia-servidor.md
  COMPONENT appserver)
if(EXISTS ${CMAKE_SOURCE_DIR}/packaging/appserver.ini)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/appserver.ini DESTINATION /etc/zentar
    COMPONENT appserver)
endif()

# Manual pages: the server's and its administration's go with the server.
file(GLOB zentar_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.[1-8])
foreach(page ${zentar_man_pages})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" section ${name})
  if(name MATCHES "^zentar-(appserver|admin)\\.")
    set(component appserver)
  else()
    set(component nomina)
  endif()
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()
