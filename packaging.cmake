# What `cmake --install` puts where (under any prefix), and the Debian package built from
# the same rules by CPack (`make deb`). The help page and the icons are compiled into
# qilfen, so the installed program needs nothing beside itself; the files below are for
# the desktop (menu entry, icons), for man and for reading.
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QILFEN_SUMMARY "Serial-line terminal for Chinese text in the HZ encoding")
set(QILFEN_DESCRIPTION "Qilfen dials a remote system through a Hayes modem or any \
serial device and shows HZ passages (7-bit GB2312) as Chinese characters; what you type is \
sent the HZ way. qilfen-modem, a modem emulator on a pty with a demo board, comes with it.")

# The man page is made from qilfen --help, so it lists the options the program takes
# (in a sanitizer build too: what a short run leaves allocated at exit is no finding).
set(QILFEN_MAN_PAGE ${CMAKE_BINARY_DIR}/qilfen.1.gz)
add_custom_command(OUTPUT ${QILFEN_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make_manpage.py
          $<TARGET_FILE:qilfen> ${QILFEN_MAN_PAGE} ${PROJECT_VERSION}
          ${QILFEN_SUMMARY} ${QILFEN_DESCRIPTION}
  DEPENDS qilfen ${PROJECT_SOURCE_DIR}/scripts/make_manpage.py
  COMMENT "Man page from qilfen --help"
  VERBATIM)
add_custom_target(qilfen_man_page ALL DEPENDS ${QILFEN_MAN_PAGE})

install(TARGETS qilfen qilfen-modem RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/qilfen.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
set(icons ${PROJECT_SOURCE_DIR}/resources/icons)
install(FILES ${icons}/Icon_1.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME qilfen.png)
foreach(size 16 64 128 256)
  install(FILES ${icons}/qilfen-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME qilfen.png)
endforeach()
install(FILES ${icons}/qilfen.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QILFEN_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/help/qilfen-help.html
              ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/resources/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qilfen)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qilfen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Qilfen")
set(CPACK_PACKAGE_CONTACT "Qilfen developers <qilfen@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${QILFEN_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION ${QILFEN_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plugins (xcb, wayland) are a package of their own.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, lrzsz")
# The terminal font answers "Courier"; the Chinese font draws the HZ passages.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-wqy-microhei")
include(CPack)
