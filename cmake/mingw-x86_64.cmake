# SPDX-License-Identifier: GPL-3.0-or-later
# 64-bit Windows, cross-built with Debian's g++-mingw-w64-x86-64-posix.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MERPSION_MINGW_TRIPLET x86_64-w64-mingw32)
set(MERPSION_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
