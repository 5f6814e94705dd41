# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts under any prefix, and the Debian package built from it: the program,
# its desktop entry, icons and AppStream metadata in the freedesktop places, and the resources the
# program reads at run time in share/quorvel, beside bin/ as the program looks for them.
include(GNUInstallDirs)

set(QUORVEL_APP_ID com.zelvani.Quorvel)
set(QUORVEL_HOMEPAGE_URL "https://quorvel.invalid/" CACHE STRING
  "The project's web page, named in the AppStream metadata (set the published address for a release)")
set(QUORVEL_SCREENSHOT_URL "https://quorvel.invalid/screenshot.png" CACHE STRING
  "Where software centres fetch the screenshot of docs/screenshot.png (set the published address for a release)")

set(desktop_dir ${CMAKE_SOURCE_DIR}/resources/desktop)
set(generated_dir ${CMAKE_BINARY_DIR}/desktop)
configure_file(${desktop_dir}/${QUORVEL_APP_ID}.metainfo.xml.in ${generated_dir}/${QUORVEL_APP_ID}.metainfo.xml @ONLY)

# The application icon in the sizes desktops ask for, drawn from the one SVG.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(QUORVEL_ICON_SIZES 16 24 32 48 64 128 256 512)
set(icon_pngs)
foreach(size IN LISTS QUORVEL_ICON_SIZES)
  set(png ${generated_dir}/icons/${size}x${size}/${QUORVEL_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_dir}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${desktop_dir}/${QUORVEL_APP_ID}.svg
    DEPENDS ${desktop_dir}/${QUORVEL_APP_ID}.svg
    COMMENT "Drawing the ${size}x${size} application icon" VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quorvel_app_icons ALL DEPENDS ${icon_pngs})

install(TARGETS quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_dir}/${QUORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated_dir}/${QUORVEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_dir}/${QUORVEL_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Everything else under resources/ is read at run time; the symbols are compiled in and the
# desktop files went to their own places above.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvel
  REGEX "/resources/(icons|desktop)$" EXCLUDE
  PATTERN ".git*" EXCLUDE
  PATTERN "*.in" EXCLUDE)
# Filled in with the version when configured (src/app/CMakeLists.txt).
install(FILES ${CMAKE_BINARY_DIR}/resources/QuorvelClaudeMCP/manifest.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvel/QuorvelClaudeMCP)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Zelvani)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plain-text editor that serves coding agents")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorvel reads and writes every file byte for byte, never overwrites a file that changed on disk,
and lets coding agents read, search and edit the files you opened over the Model Context Protocol.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zelvani")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The access token lives in a Secret Service; images beyond PNG and JPEG need Qt's plugins.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc | kwalletmanager, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
