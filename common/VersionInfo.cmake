# orvex_embed_version_info(<program> PRODUCT_NAME <text> PRODUCT_VERSION <text>
#                          FILE_VERSION <a.b.c.d> [FILE_DESCRIPTION <text>])
# Fills the one template common/VersionInfo.in for the program, makes its version block with
# make-version-block and compiles it into the program's section ".orvex_version", where
# CFileVersionInfo finds it. The internal name is the program's name.
set(ORVEX_VERSION_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VersionInfo.in CACHE INTERNAL "")

function(orvex_embed_version_info target)
  cmake_parse_arguments(V "" "PRODUCT_NAME;PRODUCT_VERSION;FILE_VERSION;FILE_DESCRIPTION" "" ${ARGN})
  set(VI_PRODUCT_NAME "${V_PRODUCT_NAME}")
  set(VI_PRODUCT_VERSION "${V_PRODUCT_VERSION}")
  set(VI_FILE_VERSION "${V_FILE_VERSION}")
  string(REPLACE "." ", " VI_FILE_VERSION_TEXT "${V_FILE_VERSION}")
  set(VI_FILE_DESCRIPTION "${V_FILE_DESCRIPTION}")
  set(VI_INTERNAL_NAME "${target}")
  set(filled ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
  configure_file(${ORVEX_VERSION_TEMPLATE} ${filled} @ONLY)
  add_custom_command(OUTPUT ${source}
    COMMAND make-version-block ${filled} ${source}
    DEPENDS make-version-block ${filled}
    COMMENT "Version block of ${target}")
  target_sources(${target} PRIVATE ${source})
endfunction()
