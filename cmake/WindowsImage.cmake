# The Windows image: a GUI-subsystem program for Windows 10 and later that
# carries its manifest, version information and icons, and needs no DLL
# beyond the system's.
enable_language(RC)

set(DIRHOUND_RC ${PROJECT_SOURCE_DIR}/resources/dirhound.rc)
target_sources(dirhound PRIVATE ${DIRHOUND_RC})
set_source_files_properties(${DIRHOUND_RC} PROPERTIES
  OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/resources/dirhound.manifest;${PROJECT_SOURCE_DIR}/resources/dirhound.ico"
  INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/resources)

target_link_options(dirhound PRIVATE
  -mwindows
  -Wl,--major-subsystem-version,10,--minor-subsystem-version,0
  -Wl,--major-os-version,10,--minor-os-version,0)

# CommandLineToArgvW lives in shell32.
target_link_libraries(dirhound_core PUBLIC shell32)

# The programs that tests/windows/run.sh runs under Wine: they need no
# GoogleTest, so they are built with every Windows build.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${CMAKE_CURRENT_BINARY_DIR}/tests-windows)
