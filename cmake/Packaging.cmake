# Installing dirhound like a native tool, and the Debian package (CPack):
# the program, its manual page made from the --help text, shell completions,
# the launcher entry with icons and AppStream metadata, and the Debian
# documentation files. `cmake --install` and the package place the same files.
include(GNUInstallDirs)

set(DIRHOUND_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(DIRHOUND_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)

# ---- release data, read once ----------------------------------------------
# The product constants live in the program's source (the version is the
# project's); the packaging reads them from there rather than keeping copies.
file(READ ${PROJECT_SOURCE_DIR}/src/base/product.h.in dirhound_product_h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/base/product.h.in ${PROJECT_SOURCE_DIR}/src/cli/manual.cpp)
foreach(field name copyright url)
  if(NOT dirhound_product_h MATCHES "std::string_view ${field} = \"([^\"]*)\"")
    message(FATAL_ERROR "src/base/product.h.in: no product ${field}")
  endif()
  string(TOUPPER ${field} upper)
  set(DIRHOUND_${upper} "${CMAKE_MATCH_1}")
endforeach()
# "(c) 2026 Velmora" -> year(s) and maker.
if(NOT DIRHOUND_COPYRIGHT MATCHES "^\\(c\\) ([0-9, -]+) (.+)$")
  message(FATAL_ERROR "product copyright: unexpected form ${DIRHOUND_COPYRIGHT}")
endif()
set(DIRHOUND_VENDOR "${CMAKE_MATCH_2}")
set(DIRHOUND_COPYRIGHT_YEARS "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
string(REGEX REPLACE "^https://([^/]+).*$" "\\1" dirhound_domain "${DIRHOUND_URL}")
# The application's id: the maker's domain reversed, then the name.
string(REPLACE "." ";" dirhound_labels "${dirhound_domain}")
list(REVERSE dirhound_labels)
list(APPEND dirhound_labels ${DIRHOUND_NAME})
list(JOIN dirhound_labels "." DIRHOUND_APP_ID)
# The one-line summary is the manual's NAME line.
file(READ ${PROJECT_SOURCE_DIR}/src/cli/manual.cpp dirhound_manual_cpp)
if(NOT dirhound_manual_cpp MATCHES "NAME\n    ${DIRHOUND_NAME} - ([^\n]+)\n")
  message(FATAL_ERROR "src/cli/manual.cpp: no NAME line")
endif()
set(DIRHOUND_SUMMARY "${CMAKE_MATCH_1}")

# What this release adds to the product constants.
set(DIRHOUND_RELEASE_DATE 2026-12-17)
set(DIRHOUND_MAINTAINER "${DIRHOUND_VENDOR} <${DIRHOUND_NAME}@${dirhound_domain}>")
set(DIRHOUND_LICENSE "proprietary\n All rights reserved by ${DIRHOUND_VENDOR}.")
set(DIRHOUND_SCREENSHOT_URL "${DIRHOUND_URL}/screenshot.png")
set(DIRHOUND_SEE_ALSO "find(1)" "fdfind(1)" "bfs(1)" "locate(1)")

execute_process(COMMAND date -u -R -d "${DIRHOUND_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE DIRHOUND_RELEASE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Writes `in` gzipped (-9, no name or time stamp, as Debian wants) to `out`.
function(dirhound_gzip_command in out)
  add_custom_command(OUTPUT ${out}
    COMMAND gzip -9nc ${in} > ${out}
    DEPENDS ${in} VERBATIM)
endfunction()

# ---- the program ------------------------------------------------------------
install(TARGETS dirhound RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  # The Windows release is a zip made by scripts/build-windows.sh.
  return()
endif()
if(CMAKE_OBJCOPY)
  # A stripped install (--strip, and the package) also drops the compilers'
  # version notes, as Debian's own strip step does.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dirhound\" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  ")
endif()

# ---- the manual page, from the --help text ---------------------------------
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(dirhound_manpage ${DIRHOUND_PACKAGING}/manpage.cpp
    ${PROJECT_SOURCE_DIR}/src/cli/manual.cpp ${PROJECT_SOURCE_DIR}/src/base/product.cpp)
  target_include_directories(dirhound_manpage PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_compile_options(dirhound_manpage PRIVATE ${DIRHOUND_WARNINGS})
  set(man ${DIRHOUND_PACKAGING_OUT}/dirhound.1)
  add_custom_command(OUTPUT ${man}
    COMMAND dirhound_manpage ${man} ${DIRHOUND_RELEASE_DATE} ${DIRHOUND_SEE_ALSO}
    DEPENDS dirhound_manpage VERBATIM)
  dirhound_gzip_command(${man} ${man}.gz)
  add_custom_target(dirhound_man ALL DEPENDS ${man}.gz)
  install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# ---- shell completions -------------------------------------------------------
install(FILES ${DIRHOUND_PACKAGING}/completions/dirhound.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dirhound)
install(FILES ${DIRHOUND_PACKAGING}/completions/dirhound.fish
  DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# zsh looks in share/zsh/site-functions below its own prefix and, as Debian
# builds it, in /usr/share/zsh/vendor-completions for packages. The choice is
# made when installing, as the prefix is known only then (the package is
# staged under /usr, a build may be configured for /usr/local).
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(dirhound_zsh_dir vendor-completions)
  else()
    set(dirhound_zsh_dir site-functions)
  endif()
  file(INSTALL \"${DIRHOUND_PACKAGING}/completions/_dirhound\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${dirhound_zsh_dir}\")
")

# ---- the launcher entry: only with a window to open --------------------------
if(TARGET dirhound_desktop)
  install(FILES ${DIRHOUND_PACKAGING}/dirhound.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/app-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME dirhound.png)
  endforeach()
  set(metainfo ${DIRHOUND_PACKAGING_OUT}/${DIRHOUND_APP_ID}.metainfo.xml)
  configure_file(${DIRHOUND_PACKAGING}/dirhound.metainfo.xml.in ${metainfo} @ONLY)
  install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# ---- documentation: copyright and change log ---------------------------------
# The package is native (its version is the program's, 1.2.0, with no Debian
# revision), so its Debian change log is changelog.gz.
configure_file(${DIRHOUND_PACKAGING}/copyright.in ${DIRHOUND_PACKAGING_OUT}/copyright @ONLY)
configure_file(${DIRHOUND_PACKAGING}/changelog.in ${DIRHOUND_PACKAGING_OUT}/changelog @ONLY)
dirhound_gzip_command(${DIRHOUND_PACKAGING_OUT}/changelog ${DIRHOUND_PACKAGING_OUT}/changelog.gz)
add_custom_target(dirhound_changelog ALL DEPENDS ${DIRHOUND_PACKAGING_OUT}/changelog.gz)
install(FILES ${DIRHOUND_PACKAGING_OUT}/copyright ${DIRHOUND_PACKAGING_OUT}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the Debian package ----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DIRHOUND_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${DIRHOUND_VENDOR})
set(CPACK_PACKAGE_CONTACT ${DIRHOUND_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${DIRHOUND_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION
  "dirhound finds files and directories by name, fast, by reading many
directories at once. It keeps no index and runs no background service, so a
result is never stale. Criteria: part of the name or a name pattern,
extensions, name patterns, a regular expression on the full path, the kind of
entry; directories can be left out. Matches are printed sorted by path, as
paths, with size and date, or as JSON lines.

Started without arguments it opens a desktop window with the same search,
results streaming into a sortable list. The window needs GTK and WebKitGTK,
which are only recommended: the command line runs without them.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${DIRHOUND_NAME})
set(CPACK_STRIP_FILES ON)
# Stage under the final prefix, so the install code above sees /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DIRHOUND_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${DIRHOUND_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The desktop module's libraries become Recommends when the package is made
# (the module is built by then; see packaging/cpack-recommends.cmake).
if(TARGET dirhound_desktop_module)
  set(DIRHOUND_DESKTOP_MODULE_FILE ${PROJECT_BINARY_DIR}/modules/dirhound-desktop.so)
  configure_file(${DIRHOUND_PACKAGING}/cpack-recommends.cmake.in
    ${DIRHOUND_PACKAGING_OUT}/cpack-recommends.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${DIRHOUND_PACKAGING_OUT}/cpack-recommends.cmake)
endif()
include(CPack)
