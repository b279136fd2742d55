# SPDX-License-Identifier: GPL-3.0-or-later
# What the two Windows toolchain files share: mingw-w64 with POSIX threads
# (std::thread and std::mutex need them), static runtime libraries so that the
# programs run from any directory, and the libraries that scripts/windows-deps
# builds for this target into the cache outside the source tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10)
set(CMAKE_C_COMPILER ${MERPSION_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MERPSION_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MERPSION_MINGW_TRIPLET}-windres)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(merpsion_cache "$ENV{XDG_CACHE_HOME}/merpsion")
else()
  set(merpsion_cache "$ENV{HOME}/.cache/merpsion")
endif()
set(MERPSION_WINDOWS_DEPS "${merpsion_cache}/windows-${MERPSION_MINGW_ARCH}" CACHE PATH
  "Where scripts/windows-deps put SQLite and GoogleTest for this target")

# A Qt 6 for Windows named in CMAKE_PREFIX_PATH (scripts/windows-qt's, for the
# window program) is searched as a root of its own too.
set(CMAKE_FIND_ROOT_PATH /usr/${MERPSION_MINGW_TRIPLET} ${MERPSION_WINDOWS_DEPS} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests and programs run through wine on the build machine.
find_program(MERPSION_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
get_filename_component(merpsion_wine_dir "${MERPSION_WINE}" DIRECTORY)
find_program(MERPSION_WINESERVER NAMES wineserver64 wineserver
  PATHS ${merpsion_wine_dir} /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MERPSION_WINE AND MERPSION_WINESERVER)
  # Through cmake/wine-run (configured into the build directory), which keeps
  # one wine server up while the tests run.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
elseif(MERPSION_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MERPSION_WINE})
endif()
