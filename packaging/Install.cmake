# What `cmake --install` puts in place: the viewer, its launcher, desktop entry, icons, AppStream
# metainfo, German man page, the README's screenshots, licence and changes. Tests, benchmark and
# fuzz target have no install rules. The Debian package is built from debian/ (make deb), whose
# debhelper installs licence and changes itself (LUMOSKOP_INSTALL_DOCS=OFF).
include(GNUInstallDirs)

set(LUMOSKOP_APP_ID de.lumoskop.Lumoskop)
option(LUMOSKOP_INSTALL_DOCS "Install the licence and the changes under share/doc/lumoskop" ON)
set(LUMOSKOP_BINARY ${CMAKE_INSTALL_FULL_BINDIR}/lumoskop)
set(LUMOSKOP_LAUNCHER ${CMAKE_INSTALL_FULL_LIBEXECDIR}/lumoskop/lumoskop-start)
set(PACKAGING_OUT ${CMAKE_CURRENT_BINARY_DIR}/packaging)

configure_file(packaging/lumoskop-start.in ${PACKAGING_OUT}/lumoskop-start @ONLY)
configure_file(packaging/${LUMOSKOP_APP_ID}.desktop.in ${PACKAGING_OUT}/${LUMOSKOP_APP_ID}.desktop
               @ONLY)
configure_file(packaging/${LUMOSKOP_APP_ID}.metainfo.xml.in
               ${PACKAGING_OUT}/${LUMOSKOP_APP_ID}.metainfo.xml @ONLY)

# Man pages are installed compressed, as Debian's policy asks.
find_program(GZIP gzip REQUIRED)
add_custom_command(
    OUTPUT ${PACKAGING_OUT}/lumoskop.1.gz
    COMMAND ${GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lumoskop.1 >
            ${PACKAGING_OUT}/lumoskop.1.gz
    DEPENDS packaging/lumoskop.1
    COMMENT "Compressing the man page")
# Screenshots for the README and the metainfo (make screenshots); not installed.
add_executable(grab_screen packaging/GrabScreen.cpp)
target_link_libraries(grab_screen PRIVATE Qt6::Gui)

add_custom_target(lumoskop_data ALL DEPENDS ${PACKAGING_OUT}/lumoskop.1.gz ${ICON_FILES})

install(TARGETS lumoskop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PACKAGING_OUT}/lumoskop-start
        DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/lumoskop)
install(FILES ${PACKAGING_OUT}/${LUMOSKOP_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PACKAGING_OUT}/${LUMOSKOP_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ICONS}/lumoskop.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${LUMOSKOP_APP_ID}.svg)
foreach(size 48 128 256)
    install(FILES ${ICONS}/lumoskop-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${LUMOSKOP_APP_ID}.png)
endforeach()
install(FILES ${PACKAGING_OUT}/lumoskop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# AppStream takes screenshots only from web addresses, which the project has none of, so they
# are shipped beside the program instead.
install(FILES docs/screenshots/auswahl.png docs/screenshots/anzeige.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lumoskop/screenshots)
if(LUMOSKOP_INSTALL_DOCS)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumoskop RENAME copyright)
    install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumoskop)
endif()
