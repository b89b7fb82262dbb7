# What `cmake --install` puts where (under any prefix), and the Debian package built from
# the same rules by CPack (`make deb`). The help page and the icons are compiled into
# qilfen, so the installed program needs nothing beside itself; the files below are for
# the desktop (menu entry, icon) and for reading.
include(GNUInstallDirs)

install(TARGETS qilfen qilfen-modem RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/qilfen.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/Icon_1.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME qilfen.png)
install(FILES ${PROJECT_SOURCE_DIR}/resources/help/qilfen-help.html
              ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qilfen)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qilfen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Qilfen")
set(CPACK_PACKAGE_CONTACT "Qilfen developers <qilfen@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Serial-line terminal for Chinese text in the HZ encoding")
set(CPACK_PACKAGE_DESCRIPTION "Qilfen dials a remote system through a Hayes modem or any \
serial device and shows HZ passages (7-bit GB2312) as Chinese characters; what you type is \
sent the HZ way. qilfen-modem, a modem emulator on a pty with a demo board, comes with it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plugins (xcb, wayland) are a package of their own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The terminal font answers "Courier"; the Chinese font draws the HZ passages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-wqy-microhei")
include(CPack)
