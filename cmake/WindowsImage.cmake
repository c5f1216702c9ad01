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

# Checks of the Windows platform layer, run under Wine by tests/windows/run.sh.
add_executable(dirhound_platform_tests ${PROJECT_SOURCE_DIR}/tests/windows/platform_test.cpp)
target_compile_options(dirhound_platform_tests PRIVATE ${DIRHOUND_WARNINGS})
target_link_libraries(dirhound_platform_tests PRIVATE dirhound_core)
