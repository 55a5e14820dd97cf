# The installed Trawlet (cmake --install, DESTDIR) and its Debian package (cpack -G DEB).
# Layout under the prefix: bin/ the programs; lib/trawlet/ libquillon.so and the PDF
# engine adapter (found through RPATH and by the platform layer); share/trawlet/styles/
# and share/trawlet/trawlet-defaults.ini;
# the menu entry, icons, metainfo, man page and bash completion in their usual places.
# Only shipped files are installed, never a test program.
set(TRAWLET_INSTALL_LIBDIR lib/trawlet)
set(TRAWLET_INSTALL_DATADIR share/trawlet)
set(TRAWLET_PACKAGE_ID io.github.trawlet.Trawlet)

# The program finds its libraries and styles relative to its own folder, so the
# installed tree can move (a DESTDIR, an extracted package).
target_compile_definitions(trawlet_platform PRIVATE
  TRAWLET_INSTALLED_LIBDIR="../${TRAWLET_INSTALL_LIBDIR}/"
  TRAWLET_INSTALLED_DATADIR="../${TRAWLET_INSTALL_DATADIR}/")

set(trawlet_programs trawlet-find)
if(TARGET trawlet)
  list(APPEND trawlet_programs trawlet)
endif()
# The library search path is fixed at link time, the same in the build and installed:
# a path rewritten at install is padded with empty entries, which the loader takes
# for the current folder (a library planted there would be loaded). trawlet-find
# loads its libraries by full path and needs none.
set_target_properties(trawlet-find PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
if(TARGET trawlet)
  # The build keeps libquillon beside the program; the installed tree in lib/trawlet.
  set_target_properties(trawlet PROPERTIES BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "\$ORIGIN:\$ORIGIN/../${TRAWLET_INSTALL_LIBDIR}")
endif()
install(TARGETS ${trawlet_programs} RUNTIME DESTINATION bin)
# What scripts/run builds: the shipped files only.
add_custom_target(trawlet_shipped)
add_dependencies(trawlet_shipped ${trawlet_programs} quillon)
install(TARGETS quillon LIBRARY DESTINATION ${TRAWLET_INSTALL_LIBDIR})
if(TARGET trawlet_pdfengine)
  install(TARGETS trawlet_pdfengine LIBRARY DESTINATION ${TRAWLET_INSTALL_LIBDIR})
  add_dependencies(trawlet_shipped trawlet_pdfengine)
endif()
if(TARGET trawlet)
  file(GLOB trawlet_style_files ${CMAKE_SOURCE_DIR}/styles/*.style ${CMAKE_SOURCE_DIR}/styles/*.svg)
  install(FILES ${trawlet_style_files} DESTINATION ${TRAWLET_INSTALL_DATADIR}/styles)
  # A new user's first settings (types ticked, plain terms), never the user's own file.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/trawlet-defaults.ini DESTINATION ${TRAWLET_INSTALL_DATADIR})
endif()

# Desktop integration: menu entry, icons, metainfo (the version from the project).
set(pkg ${CMAKE_SOURCE_DIR}/packaging)
set(gen ${CMAKE_BINARY_DIR}/packaging)
string(TIMESTAMP TRAWLET_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP TRAWLET_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${pkg}/${TRAWLET_PACKAGE_ID}.metainfo.xml.in ${gen}/${TRAWLET_PACKAGE_ID}.metainfo.xml @ONLY)
configure_file(${pkg}/trawlet-find.1.in ${gen}/trawlet-find.1 @ONLY)
configure_file(${pkg}/trawlet.1.in ${gen}/trawlet.1 @ONLY)
if(TARGET trawlet)
  install(FILES ${pkg}/${TRAWLET_PACKAGE_ID}.desktop DESTINATION share/applications)
  install(FILES ${gen}/${TRAWLET_PACKAGE_ID}.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${pkg}/icons/trawlet.svg DESTINATION share/icons/hicolor/scalable/apps
    RENAME ${TRAWLET_PACKAGE_ID}.svg)
  # PNG sizes drawn from the SVG at build time.
  find_program(TRAWLET_RSVG_CONVERT rsvg-convert)
  if(TRAWLET_RSVG_CONVERT)
    set(pngs)
    foreach(size 16 24 32 48 64 128 256)
      set(png ${gen}/icons/${size}/${TRAWLET_PACKAGE_ID}.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/icons/${size}
        COMMAND ${TRAWLET_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${pkg}/icons/trawlet.svg
        DEPENDS ${pkg}/icons/trawlet.svg
        COMMENT "Drawing the ${size}px icon" VERBATIM)
      list(APPEND pngs ${png})
      install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
    endforeach()
    add_custom_target(trawlet_icons ALL DEPENDS ${pngs})
    add_dependencies(trawlet_shipped trawlet_icons)
  else()
    message(WARNING "rsvg-convert not found (librsvg2-bin): the package gets the scalable icon only")
  endif()
endif()
# Debian keeps man pages and changelogs compressed, without a time stamp.
find_program(TRAWLET_GZIP gzip)
configure_file(${pkg}/changelog.in ${gen}/changelog @ONLY)
add_custom_command(OUTPUT ${gen}/trawlet-find.1.gz ${gen}/trawlet.1.gz ${gen}/changelog.gz
  COMMAND ${TRAWLET_GZIP} -9nkf ${gen}/trawlet-find.1 ${gen}/trawlet.1 ${gen}/changelog
  DEPENDS ${gen}/trawlet-find.1 ${gen}/trawlet.1 ${gen}/changelog
  COMMENT "Compressing the man page and the changelog" VERBATIM)
add_custom_target(trawlet_docs ALL DEPENDS ${gen}/trawlet-find.1.gz ${gen}/trawlet.1.gz ${gen}/changelog.gz)
add_dependencies(trawlet_shipped trawlet_docs)
install(FILES ${gen}/trawlet-find.1.gz DESTINATION share/man/man1)
if(TARGET trawlet)
  install(FILES ${gen}/trawlet.1.gz DESTINATION share/man/man1)
endif()
install(FILES ${gen}/changelog.gz DESTINATION share/doc/trawlet)
install(FILES ${pkg}/trawlet-find.bash-completion DESTINATION share/bash-completion/completions
  RENAME trawlet-find)
install(FILES ${pkg}/copyright DESTINATION share/doc/trawlet)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trawlet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Trawlet developers <trawlet@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find which documents contain given text")
# The summary above is the first line of the description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Trawlet searches the documents under chosen folders for one or more
terms or a regular expression: Word .doc/.docx, WPS .wps, Excel .xls/.xlsx,
PDF and plain text. It has a window (trawlet, Chinese texts) and a command line
program (trawlet-find). WPS files are read through a headless office suite
when one is installed.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# shlibdeps finds the private libraries in lib/trawlet through the RPATH.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# Loaded at run time, not linked: the SVG icon plugin and Qt's Chinese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-writer-nogui | libreoffice-writer")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE OFF)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
