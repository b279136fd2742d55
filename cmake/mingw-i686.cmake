# SPDX-License-Identifier: GPL-3.0-or-later
# 32-bit Windows (the Access driver every Windows has is 32-bit), cross-built
# with Debian's g++-mingw-w64-i686-posix.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MERPSION_MINGW_TRIPLET i686-w64-mingw32)
set(MERPSION_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
