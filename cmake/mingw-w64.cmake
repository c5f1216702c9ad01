# Cross build for 64-bit Windows with MinGW-w64 (Debian g++-mingw-w64-x86-64).
# The -posix compilers carry the winpthreads threading model that std::thread
# needs. DIRHOUND_WINDOWS_DEPS names the prefix that scripts/build-windows.sh
# fills with the cross-built dependencies.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DIRHOUND_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DIRHOUND_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DIRHOUND_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${DIRHOUND_MINGW}-windres)
set(CMAKE_AR ${DIRHOUND_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${DIRHOUND_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT DIRHOUND_WINDOWS_DEPS AND DEFINED ENV{DIRHOUND_WINDOWS_DEPS})
  set(DIRHOUND_WINDOWS_DEPS $ENV{DIRHOUND_WINDOWS_DEPS})
endif()
# Passed on to the compiler checks that try_compile runs.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DIRHOUND_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${DIRHOUND_MINGW} ${DIRHOUND_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the cross prefix, never at the host's .pc files.
if(DIRHOUND_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${DIRHOUND_WINDOWS_DEPS}/lib/pkgconfig:${DIRHOUND_WINDOWS_DEPS}/share/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# One self-contained image: no libgcc, libstdc++ or winpthread DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
