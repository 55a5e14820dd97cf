# The portable folder Trawlet-<version>-win64/ and its zip, left in the build
# folder by the default target. The PDF engine adapter goes in when the cross
# build has the target trawlet_pdfengine (MuPDF built for MinGW), under the
# name the PDF reader loads.
# Without the MinGW Qt there is no window: that zip (and installer) says "-cli" in
# its name, so that it is never taken for the full program.
if(TARGET trawlet)
  set(TRAWLET_PACKAGE_NAME Trawlet-${PROJECT_VERSION}-win64)
  set(TRAWLET_INSTALLER_NAME Trawlet-${PROJECT_VERSION}-setup.exe)
else()
  set(TRAWLET_PACKAGE_NAME Trawlet-${PROJECT_VERSION}-win64-cli)
  set(TRAWLET_INSTALLER_NAME Trawlet-${PROJECT_VERSION}-cli-setup.exe)
endif()
find_program(TRAWLET_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
set(package_deps quillon trawlet-find)
set(package_pdfengine "")
foreach(t trawlet trawlet_pdfengine trawlet_styles)
  if(TARGET ${t})
    list(APPEND package_deps ${t})
  endif()
endforeach()
if(TARGET trawlet_pdfengine)
  set(package_pdfengine $<TARGET_FILE:trawlet_pdfengine>)
endif()
# Qt's own Chinese texts (standard buttons, file dialogs): the .qm files do not
# depend on the platform, so the Linux ones of the same Qt version serve.
find_file(TRAWLET_QT_ZH_QM qtbase_zh_CN.qm PATHS /usr/share/qt6/translations NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
set(package_qm "")
if(TARGET trawlet AND TRAWLET_QT_ZH_QM)
  set(package_qm ${TRAWLET_QT_ZH_QM})
endif()
file(GLOB package_style_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/styles/*)
# Packed again only when a program, a library or a style changed.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${TRAWLET_PACKAGE_NAME}.zip
  COMMAND ${CMAKE_COMMAND} -E env TRAWLET_PACKAGE_PDFENGINE=${package_pdfengine}
    TRAWLET_PACKAGE_QT_QM=${package_qm}
    bash ${CMAKE_SOURCE_DIR}/cmake/windows_package.sh ${TRAWLET_BIN_DIR} ${TRAWLET_MINGW_DEPS}
    ${CMAKE_BINARY_DIR}/${TRAWLET_PACKAGE_NAME} ${CMAKE_BINARY_DIR}/${TRAWLET_PACKAGE_NAME}.zip ${TRAWLET_OBJDUMP}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/windows_package.sh ${package_deps} ${package_style_files}
    ${CMAKE_SOURCE_DIR}/packaging/trawlet-defaults.ini
  COMMENT "Packing ${TRAWLET_PACKAGE_NAME}.zip"
  VERBATIM)
add_custom_target(trawlet_package ALL DEPENDS ${CMAKE_BINARY_DIR}/${TRAWLET_PACKAGE_NAME}.zip)

# The per-user installer beside the zip, from the same folder, when NSIS is there.
find_program(TRAWLET_MAKENSIS makensis)
if(TRAWLET_MAKENSIS)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${TRAWLET_INSTALLER_NAME}
    COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/windows_installer.sh ${CMAKE_BINARY_DIR}/${TRAWLET_PACKAGE_NAME}
      ${CMAKE_SOURCE_DIR}/packaging/windows/trawlet.nsi ${CMAKE_BINARY_DIR}/${TRAWLET_INSTALLER_NAME} ${PROJECT_VERSION}
    DEPENDS ${CMAKE_BINARY_DIR}/${TRAWLET_PACKAGE_NAME}.zip ${CMAKE_SOURCE_DIR}/cmake/windows_installer.sh
      ${CMAKE_SOURCE_DIR}/packaging/windows/trawlet.nsi
    COMMENT "Making ${TRAWLET_INSTALLER_NAME}"
    VERBATIM)
  add_custom_target(trawlet_installer ALL DEPENDS ${CMAKE_BINARY_DIR}/${TRAWLET_INSTALLER_NAME})
else()
  message(STATUS "makensis not found: no Windows installer (Debian package nsis)")
endif()
