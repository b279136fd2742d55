# SPDX-License-Identifier: GPL-3.0-or-later
# merpsion_version: the generated header merpsion/version.h, which gives every
# program the project version (the VERSION of project() above) for --version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${PROJECT_BINARY_DIR}/generated/merpsion/version.h @ONLY)
add_library(merpsion_version INTERFACE)
target_include_directories(merpsion_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
