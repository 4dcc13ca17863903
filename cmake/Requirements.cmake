# What the build needs, named by the Debian package that brings it: a
# missing requirement stops the configure with the package to install, and
# each optional part is a line of the summary that the configure prints at
# its end (velmora_print_summary), with what would turn it on.

# velmora_require(WHAT PACKAGES FOUND): stops the configure unless FOUND.
function(velmora_require what packages found)
  if(NOT found)
    message(FATAL_ERROR "${what} is missing: install the Debian package ${packages} "
                        "(bash scripts/setup.sh run installs what the program needs)")
  endif()
endfunction()

# velmora_require_modules(PREFIX PACKAGE MODULE...): pkg_check_modules with
# an imported target PkgConfig::PREFIX, required.
macro(velmora_require_modules prefix package)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARGN})
  velmora_require("pkg-config's ${ARGN}" ${package} "${${prefix}_FOUND}")
endmacro()

# velmora_optional(NAME HOW CONDITION...): a line of the summary, the part
# being on where CONDITION (as if() takes it) holds; HOW says what turns it
# on while it is off.
function(velmora_optional name how)
  if(${ARGN})
    set(state "on")
  else()
    set(state "off (${how})")
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMORA_OPTIONAL_PARTS "${name}|${state}")
endfunction()

function(velmora_print_summary)
  get_property(parts GLOBAL PROPERTY VELMORA_OPTIONAL_PARTS)
  message(STATUS "")
  message(STATUS "Velmora ${PROJECT_VERSION}, optional parts:")
  foreach(part IN LISTS parts)
    string(REPLACE "|" ";" fields "${part}")
    list(GET fields 0 name)
    list(GET fields 1 state)
    string(LENGTH "${name}" length)
    math(EXPR pad "34 - ${length}")
    if(pad LESS 1)
      set(pad 1)
    endif()
    string(REPEAT " " ${pad} spaces)
    message(STATUS "  ${name}${spaces}${state}")
  endforeach()
  message(STATUS "")
endfunction()
