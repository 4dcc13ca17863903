# The hardening Debian's own packages are built with (dpkg-buildflags), for
# the program and everything else this build makes, in every build type:
# stack protector, fortified C library calls, control-flow protection,
# format-string checks, a position-independent executable with read-only
# relocations bound at start. velmora.exe gets what mingw-w64 has of it.
#
# Each is added only where the flags the build is given (CFLAGS, CXXFLAGS,
# LDFLAGS, or a compiler that sets it by itself) say nothing of it: a
# distribution's own choice, such as -D_FORTIFY_SOURCE=3 or
# -fno-stack-protector, is never lowered or overridden, since these options
# come after the given flags on every command line.
#
# Not in the sanitizer and fuzz builds: AddressSanitizer replaces the
# fortified calls and instruments the stack itself.
if(VELMORA_SANITIZE OR MSVC)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

string(TOUPPER "${CMAKE_BUILD_TYPE}" _velmora_config)
set(_velmora_given_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_velmora_config}} $ENV{CFLAGS} $ENV{CXXFLAGS}")
set(_velmora_given_link_flags "${CMAKE_EXE_LINKER_FLAGS} $ENV{LDFLAGS}")

# velmora_given(VAR REGEX): whether the given compile flags match REGEX.
function(velmora_given var regex)
  if(_velmora_given_flags MATCHES "${regex}")
    set(${var} ON PARENT_SCOPE)
  else()
    set(${var} OFF PARENT_SCOPE)
  endif()
endfunction()

add_compile_options(-Wformat -Werror=format-security)

velmora_given(given "-f(no-)?stack-protector")
if(NOT given)
  add_compile_options(-fstack-protector-strong)
endif()

# Fortified calls need the optimizer to know the object sizes; glibc warns
# and does nothing without it, so the unoptimized Debug build goes without
# (as dpkg-buildflags drops it for noopt).
velmora_given(given "_FORTIFY_SOURCE")
if(NOT given)
  set(CMAKE_REQUIRED_FLAGS -O2)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE\n#error\n#endif\nint main() { return 0; }"
    VELMORA_COMPILER_FORTIFIES)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_QUIET)
  if(NOT VELMORA_COMPILER_FORTIFIES)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
endif()

if(MINGW)
  # The stack protector's and the fortified calls' runtime is libssp; the
  # toolchain's -static links it into the exe. The PE flags are binutils'
  # defaults today; spelt out so that an older linker keeps them too.
  add_link_options(-fstack-protector-strong
                   -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  return()
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(name IN ITEMS stack-clash-protection cf-protection)
    velmora_given(given "-f(no-)?${name}")
    string(MAKE_C_IDENTIFIER "VELMORA_HAS_${name}" var)
    if(NOT given)
      check_cxx_compiler_flag(-f${name} ${var})
    endif()
    if(NOT given AND ${var})
      add_compile_options(-f${name})
    endif()
  endforeach()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  if(NOT _velmora_given_link_flags MATCHES "relro")
    add_link_options(-Wl,-z,relro)
  endif()
  if(NOT _velmora_given_link_flags MATCHES "-z,?(now|lazy)")
    add_link_options(-Wl,-z,now)
  endif()
endif()
