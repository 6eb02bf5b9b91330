# Installation and the Debian package.
#   programs             ${bindir}: zentar-menu, zentar-nomina (launcher), zentar-demo-db,
#                        znmriret-batch
#   module and libraries ${libdir}/zentar: libZNmRiret.so, libZOpParams.so, libZOpError.so
#   resources            ${datadir}/zentar, the desktop entry, the icon, the man pages
# The installation root of each user (the suite's C:\Zentar) stays per user: $ZENTAR_HOME, or
# the XDG data folder; nothing is installed there.

install(TARGETS zentar-menu zentar-demo-db znmriret-batch
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ZNmRiret ZOpParams ZOpError LIBRARY DESTINATION ${ZENTAR_INSTALL_LIBDIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/packaging/zentar-nomina DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zentar-nomina.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zentar-nomina.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
file(GLOB zentar_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
install(FILES ${zentar_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/guia/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/guia
  OPTIONAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentar-nomina)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Equipo de Nómina <nomina@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Nómina - Listado de Ingresos y Retiros: listado, reportes y archivo plano")
set(CPACK_PACKAGE_DESCRIPTION
  "El listado de ingresos y retiros de la nómina: selección de contratos por empresa y fechas, \
reportes impresos (estándar, por división y centro de costo, movimiento del periodo), archivo \
plano para operadores externos, el menú que lo abre y el servidor de aplicaciones embebido.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are computed from the libraries the programs link (dpkg-shlibdeps), plus
# the Qt plugins that are loaded at run time and so are invisible to it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, qt6-qpa-plugins, adduser")
# The network server's system user and folder.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-liberation, xvfb")
include(CPack)
