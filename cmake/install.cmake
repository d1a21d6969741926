# Install layout of a desktop program on Linux, and the Debian package built from it.
include(GNUInstallDirs)

set(SLICEVA_APP_ID org.example.sliceva)

install(TARGETS sliceva-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/completions/sliceva-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# OpenSeadragon with its licence, for the pyramid's viewer page.
if(EXISTS ${SLICEVA_OPENSEADRAGON}/build/openseadragon/openseadragon.min.js)
  install(FILES ${SLICEVA_OPENSEADRAGON}/build/openseadragon/openseadragon.min.js
                ${SLICEVA_OPENSEADRAGON}/LICENSE.txt
          DESTINATION ${CMAKE_INSTALL_DATADIR}/sliceva/openseadragon)
  install(DIRECTORY ${SLICEVA_OPENSEADRAGON}/build/openseadragon/images
          DESTINATION ${CMAKE_INSTALL_DATADIR}/sliceva/openseadragon)
endif()

# Man pages, compressed as Debian keeps them. The command line's page is made from its own
# --help texts, so it cannot fall behind the flags.
find_program(HELP2MAN_EXECUTABLE help2man)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(SLICEVA_MAN_PAGES)
if(HELP2MAN_EXECUTABLE)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/sliceva-cli.1.gz
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:sliceva-cli> -DHELP2MAN=${HELP2MAN_EXECUTABLE}
            -DGZIP=${GZIP_EXECUTABLE} -DOUT=${CMAKE_CURRENT_BINARY_DIR}/man/sliceva-cli.1
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cli_man_page.cmake
    DEPENDS sliceva-cli ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cli_man_page.cmake
    COMMENT "Writing the sliceva-cli man page with help2man")
  list(APPEND SLICEVA_MAN_PAGES ${CMAKE_CURRENT_BINARY_DIR}/man/sliceva-cli.1.gz)
else()
  message(WARNING "help2man not found: the sliceva-cli man page is not built (scripts/setup.sh installs it)")
endif()

if(SLICEVA_BUILD_GUI)
  install(TARGETS sliceva RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/${SLICEVA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${SLICEVA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES data/icons/sliceva.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${SLICEVA_APP_ID}.svg)
  foreach(size 16 22 24 32 48 64 128 256 512)
    install(FILES data/icons/sliceva-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${SLICEVA_APP_ID}.png)
  endforeach()
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/sliceva.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${GZIP_EXECUTABLE} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/data/sliceva.1 > ${CMAKE_CURRENT_BINARY_DIR}/man/sliceva.1.gz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/sliceva.1
    VERBATIM)
  list(APPEND SLICEVA_MAN_PAGES ${CMAKE_CURRENT_BINARY_DIR}/man/sliceva.1.gz)
endif()

add_custom_target(sliceva_man_pages ALL DEPENDS ${SLICEVA_MAN_PAGES})
install(FILES ${SLICEVA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- Debian package: cpack -G DEB --------------------------------------------
set(CPACK_PACKAGE_NAME sliceva)
set(CPACK_PACKAGE_VENDOR "sliceva developers")
set(CPACK_PACKAGE_CONTACT "sliceva developers <sliceva@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://sliceva.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut raster images into a grid of tiles")
set(CPACK_PACKAGE_DESCRIPTION
    "sliceva cuts raster images into a grid of tiles, written as separate files beside an
HTML page that puts them back together, one image at a time in its window or over a whole
directory tree. sliceva-cli does the same from a shell, with manifests, joining, lossless
JPEG tiles and batches sharded across machines.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries themselves (dpkg-shlibdeps); what is loaded
# at run time without being linked is named here: Qt's platform plugins, and the Chinese
# fonts and Qt translations that the window's texts and dialogs want.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(SLICEVA_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
endif()
include(CPack)
