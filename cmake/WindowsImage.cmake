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

# CommandLineToArgvW and the shell's selection call live in shell32, COM in ole32.
target_link_libraries(dirhound_core PUBLIC shell32 ole32)

# The programs that tests/windows/run.sh runs under Wine: they need no
# GoogleTest, so they are built with every Windows build.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/windows ${CMAKE_CURRENT_BINARY_DIR}/tests-windows)

# dirhound.com, the console companion: cmd and PowerShell take it before
# dirhound.exe for a bare "dirhound" and wait for it, and it waits for
# dirhound.exe. A console-subsystem image that needs only kernel32.
set(DIRHOUND_COMPANION_RC ${PROJECT_SOURCE_DIR}/resources/companion.rc)
add_executable(dirhound_companion src/platform/windows/companion/companion.cpp ${DIRHOUND_COMPANION_RC})
set_source_files_properties(${DIRHOUND_COMPANION_RC} PROPERTIES
  OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/resources/dirhound.manifest;${PROJECT_SOURCE_DIR}/resources/dirhound.ico"
  INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/resources)
target_compile_options(dirhound_companion PRIVATE ${DIRHOUND_WARNINGS})
target_link_options(dirhound_companion PRIVATE
  -municode -s
  -Wl,--major-subsystem-version,10,--minor-subsystem-version,0
  -Wl,--major-os-version,10,--minor-os-version,0)
set_target_properties(dirhound_companion PROPERTIES OUTPUT_NAME dirhound SUFFIX .com)
