# SPDX-License-Identifier: GPL-3.0-or-later
# MERPSION_DEBIAN_HARDENING: builds with the flags Debian's packages are
# built with, as dpkg-buildflags gives them with every hardening feature on
# (stack protector, fortified functions, read-only relocations, immediate
# binding, position-independent executables). The release preset, which the
# package is made of, turns it on; without dpkg-buildflags (another system)
# it is left out with a note.
option(MERPSION_DEBIAN_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" OFF)
if(MERPSION_DEBIAN_HARDENING)
  find_program(MERPSION_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT MERPSION_DPKG_BUILDFLAGS)
    message(STATUS "No dpkg-buildflags: built without Debian's hardening flags")
  else()
    function(merpsion_buildflags variable out)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
          ${MERPSION_DPKG_BUILDFLAGS} --get ${variable}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      # The optimisation and debug levels stay those of the build type.
      list(FILTER flags EXCLUDE REGEX "^-(O[0-9s]?|g)$")
      set(${out} ${flags} PARENT_SCOPE)
    endfunction()
    merpsion_buildflags(CPPFLAGS cppflags)
    merpsion_buildflags(CFLAGS cflags)
    merpsion_buildflags(CXXFLAGS cxxflags)
    merpsion_buildflags(LDFLAGS ldflags)
    add_compile_options(${cppflags})
    foreach(flag ${cflags})
      add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
    endforeach()
    foreach(flag ${cxxflags})
      add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
    endforeach()
    add_link_options(${ldflags})
    message(STATUS "Debian's hardening flags: ${cppflags} ${cxxflags} ${ldflags}")
  endif()
endif()
