# The portable folder Trawlet-<version>-win64/ and its zip, left in the build
# folder by the default target.
set(TRAWLET_PACKAGE_NAME Trawlet-${PROJECT_VERSION}-win64)
find_program(TRAWLET_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
set(package_deps quillon trawlet-find)
foreach(t trawlet trawlet_pdfengine trawlet_styles)
  if(TARGET ${t})
    list(APPEND package_deps ${t})
  endif()
endforeach()
add_custom_target(trawlet_package ALL
  COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/windows_package.sh ${TRAWLET_BIN_DIR} ${TRAWLET_MINGW_DEPS}
    ${CMAKE_BINARY_DIR}/${TRAWLET_PACKAGE_NAME} ${CMAKE_BINARY_DIR}/${TRAWLET_PACKAGE_NAME}.zip ${TRAWLET_OBJDUMP}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/windows_package.sh
  BYPRODUCTS ${CMAKE_BINARY_DIR}/${TRAWLET_PACKAGE_NAME}.zip
  COMMENT "Packing ${TRAWLET_PACKAGE_NAME}.zip"
  VERBATIM)
add_dependencies(trawlet_package ${package_deps})
