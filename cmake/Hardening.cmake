# The hardening Debian's own packages are built with (dpkg-buildflags), for
# the program and everything else this build makes, in every build type:
# stack protector, fortified C library calls, control-flow protection,
# format-string checks, a position-independent executable with read-only
# relocations bound at start. velmora.exe gets what mingw-w64 has of it.
#
# Not in the sanitizer and fuzz builds: AddressSanitizer replaces the
# fortified calls and instruments the stack itself.
if(VELMORA_SANITIZE OR MSVC)
  return()
endif()

include(CheckCXXCompilerFlag)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)

# Fortified calls need the optimizer to know the object sizes; glibc warns
# and does nothing without it, so the unoptimized Debug build goes without
# (as dpkg-buildflags drops it for noopt).
set(optimized $<NOT:$<CONFIG:Debug>>)
add_compile_options($<${optimized}:-U_FORTIFY_SOURCE> $<${optimized}:-D_FORTIFY_SOURCE=2>)

if(MINGW)
  # The stack protector's and the fortified calls' runtime is libssp; the
  # toolchain's -static links it into the exe. The PE flags are binutils'
  # defaults today; spelt out so that an older linker keeps them too.
  add_link_options(-fstack-protector-strong
                   -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
  return()
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "VELMORA_HAS${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      add_compile_options(${flag})
    endif()
  endforeach()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
