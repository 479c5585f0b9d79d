# What `cmake --install` puts in place (the viewer, its launcher, desktop entry, icons, AppStream
# metainfo, German man page, licence and changes) and the Debian package built from it. Tests,
# benchmark and fuzz target have no install rules.
include(GNUInstallDirs)

set(LUMOSKOP_APP_ID de.lumoskop.Lumoskop)
set(LUMOSKOP_HOMEPAGE "https://lumoskop.invalid" CACHE STRING
    "The project's home page, named in the AppStream metainfo (screenshots below it)")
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
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumoskop RENAME copyright)
install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumoskop)

# The Debian package (make deb). The libraries come from the binary (dpkg-shlibdeps); what the
# binary loads or uses without linking it (Qt's X11 platform plugin, the German Qt texts, the
# fonts standing in for the form's typefaces, xdg-user-dir for the launcher) is looked up as the
# package that holds the file on this machine, and named by hand only where that fails.
function(lumoskop_package_of path fallback out)
    execute_process(COMMAND dpkg-query -S ${path} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed OR owner STREQUAL "")
        set(${out} ${fallback} PARENT_SCOPE)
    else()
        string(REGEX REPLACE "[:,].*" "" owner "${owner}")
        set(${out} ${owner} PARENT_SCOPE)
    endif()
endfunction()

function(lumoskop_font_file family out)
    execute_process(COMMAND fc-match -f "%{file}" "${family}:bold" OUTPUT_VARIABLE file
                    ERROR_QUIET)
    set(${out} "${file}" PARENT_SCOPE)
endfunction()

lumoskop_package_of(${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/platforms/libqxcb.so
                    qt6-qpa-plugins PACKAGE_XCB)
lumoskop_package_of(${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_de.qm
                    qt6-translations-l10n PACKAGE_TRANSLATIONS)
lumoskop_font_file("Liberation Sans" SANS_FILE)
lumoskop_font_file("Comic Neue" COMIC_FILE)
lumoskop_font_file("DejaVu Sans" DEJAVU_FILE)
lumoskop_package_of("${SANS_FILE}" fonts-liberation2 PACKAGE_SANS)
lumoskop_package_of("${COMIC_FILE}" fonts-comic-neue PACKAGE_COMIC)
lumoskop_package_of("${DEJAVU_FILE}" fonts-dejavu-core PACKAGE_DEJAVU)
find_program(XDG_USER_DIR xdg-user-dir)
lumoskop_package_of("${XDG_USER_DIR}" xdg-user-dirs PACKAGE_XDG)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumoskop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lumoskop-Entwickler")
set(CPACK_PACKAGE_CONTACT "Lumoskop-Entwickler <entwickler@lumoskop.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "slide-show viewer for the JPEG pictures of a folder")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lumoskop shows the JPEG pictures of a folder, one by one or as a timed slide show\n"
    "(in order, at random or endlessly), fitted to the window with their proportions kept.\n"
    "Keys and mouse move through the pictures, mirror, flip and turn them. The user\n"
    "interface is German. It reads pictures and writes nothing.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "${PACKAGE_XCB}, ${PACKAGE_TRANSLATIONS}, ${PACKAGE_SANS}, ${PACKAGE_COMIC}, ${PACKAGE_DEJAVU}, ${PACKAGE_XDG}")
# Qt's Wayland platform plugin lets the viewer run natively on a Wayland desktop; without it,
# it runs through the desktop's X11 layer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
include(CPack)
