# velmora.exe and its unit tests, cross-compiled with mingw-w64 in a build
# folder of their own (windows/), and run in Wine by this build's ctest.
option(VELMORA_WINDOWS "Also build velmora.exe with mingw-w64 and test it in Wine" OFF)
if(NOT VELMORA_WINDOWS)
  return()
endif()

find_program(VELMORA_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(VELMORA_WINE wine)
if(NOT VELMORA_MINGW_CXX OR NOT VELMORA_WINE)
  message(FATAL_ERROR "The Windows build needs mingw-w64 and Wine: install the Debian packages "
                      "g++-mingw-w64-x86-64-posix, wine and wine64 (bash scripts/setup.sh installs them), "
                      "or configure with -DVELMORA_WINDOWS=OFF")
endif()

include(ExternalProject)
set(VELMORA_WINDOWS_DIR ${PROJECT_BINARY_DIR}/windows)
# A compiler cache of the Linux build serves the cross build too.
set(launchers)
foreach(language IN ITEMS C CXX)
  if(CMAKE_${language}_COMPILER_LAUNCHER)
    list(APPEND launchers -DCMAKE_${language}_COMPILER_LAUNCHER=${CMAKE_${language}_COMPILER_LAUNCHER})
  endif()
endforeach()
ExternalProject_Add(velmora_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VELMORA_WINDOWS_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DVELMORA_BUILD_TESTS=${VELMORA_TESTS}
    -DVELMORA_BUILD_BENCHMARKS=OFF
    # The About text names it.
    -DVELMORA_HOMEPAGE_URL=${VELMORA_HOMEPAGE_URL}
    ${launchers}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${VELMORA_WINDOWS_DIR}/velmora.exe ${VELMORA_WINDOWS_DIR}/tests/win32/midimap.dll)

if(NOT VELMORA_TESTS)
  return()
endif()

# One self-contained, hardened executable with its resources; no Wine needed.
add_test(NAME win32_exe COMMAND bash ${PROJECT_SOURCE_DIR}/tests/win32/exe_check.sh
  ${VELMORA_WINDOWS_DIR}/velmora.exe ${PROJECT_SOURCE_DIR} ${VELMORA_WINDOWS_DIR}/tests/hardening_probe.exe)
set_tests_properties(win32_exe PROPERTIES SKIP_RETURN_CODE 77 LABELS win32)

# One Wine prefix for the whole run: created (or found) first, stopped last.
set(VELMORA_WINE_SH ${PROJECT_SOURCE_DIR}/tests/win32/wine.sh)
set(VELMORA_WINE_DIR ${PROJECT_BINARY_DIR}/wine)
add_test(NAME win32_wine_start COMMAND bash ${VELMORA_WINE_SH} setup ${VELMORA_WINE_DIR})
set_tests_properties(win32_wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS win32)
add_test(NAME win32_wine_stop COMMAND bash ${VELMORA_WINE_SH} stop ${VELMORA_WINE_DIR})
set_tests_properties(win32_wine_stop PROPERTIES FIXTURES_CLEANUP wine SKIP_RETURN_CODE 77 LABELS win32)

# velmora_add_wine_test(NAME LANG EXE [ARG...]): EXE in Wine with LANG.
# One at a time: a Wine process whose LANG differs from the last one's
# rewrites the user's number format in the prefix's registry, which another
# process running beside it then reads.
function(velmora_add_wine_test name lang exe)
  add_test(NAME ${name}
    COMMAND bash ${VELMORA_WINE_SH} run ${VELMORA_WINE_DIR} ${VELMORA_WINDOWS_DIR}/tests/${exe} ${ARGN})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "LANG=${lang}"
    RESOURCE_LOCK wine_user_locale
    FIXTURES_REQUIRED wine
    TIMEOUT 300
    SKIP_RETURN_CODE 77
    LABELS win32)
endfunction()

# The same tables as on Linux, on Windows' own text, locale and profile calls.
velmora_add_wine_test(win32_toolz_test en_US.UTF-8 toolz/toolz_test.exe)
velmora_add_wine_test(win32_main_logic_test en_US.UTF-8 main/main_logic_test.exe)
velmora_add_wine_test(win32_midi_test en_US.UTF-8 midi/midi_test.exe)
velmora_add_wine_test(win32_main_window en_US.UTF-8 main/win32/main_win32_test.exe)
# The language rule and the thousands separator under each user locale:
# Wine gives the thread the locale of LANG.
foreach(locale IN ITEMS sv_SE sv_FI en_US de_DE)
  velmora_add_wine_test(win32_language_${locale} ${locale}.UTF-8 toolz/toolz_test.exe
    --gtest_filter=LanguageRule.*)
  velmora_add_wine_test(win32_format_${locale} ${locale}.UTF-8 toolz/toolz_format_test.exe)
endforeach()

# The real program in Wine on a private X server: its own window test, and
# the Linux keyboard, mouse and song tests unchanged (lib.sh starts
# velmora.exe in Wine when VELMORA_E2E_WINE is set).
set(VELMORA_E2E_DIR ${PROJECT_SOURCE_DIR}/tests/e2e)
add_test(NAME e2e_win32_window
  COMMAND bash ${VELMORA_E2E_DIR}/win32_window.sh ${VELMORA_WINDOWS_DIR}/velmora.exe ${VELMORA_WINE_DIR})
foreach(name IN ITEMS keyboard mouse song)
  add_test(NAME e2e_win32_${name}
    COMMAND env VELMORA_E2E_WINE=${VELMORA_WINE_DIR} bash ${VELMORA_E2E_DIR}/${name}.sh ${VELMORA_WINDOWS_DIR}/velmora.exe)
endforeach()
# The MIDI bytes velmora.exe sends, as the Linux tests see them through
# JACK: a stand-in for the MIDI mapper (tests/win32) records them.
set(VELMORA_MIDIMAP_DLL ${VELMORA_WINDOWS_DIR}/tests/win32/midimap.dll)
foreach(name IN ITEMS keys song)
  add_test(NAME e2e_win32_midi_${name}
    COMMAND env VELMORA_E2E_WINE=${VELMORA_WINE_DIR}
            bash ${VELMORA_E2E_DIR}/jack_${name}.sh ${VELMORA_WINDOWS_DIR}/velmora.exe ${VELMORA_MIDIMAP_DLL})
endforeach()
add_test(NAME e2e_win32_midi_focus
  COMMAND env VELMORA_E2E_WINE=${VELMORA_WINE_DIR}
          bash ${VELMORA_E2E_DIR}/focus.sh ${VELMORA_WINDOWS_DIR}/velmora.exe ${VELMORA_MIDIMAP_DLL})
add_test(NAME e2e_win32_midi
  COMMAND bash ${VELMORA_E2E_DIR}/win32_midi.sh ${VELMORA_WINDOWS_DIR}/velmora.exe ${VELMORA_WINE_DIR} ${VELMORA_MIDIMAP_DLL})
foreach(name IN ITEMS window keyboard mouse song midi_keys midi_song midi_focus midi)
  set_tests_properties(e2e_win32_${name} PROPERTIES
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/tests/e2e/win32
    FIXTURES_REQUIRED wine
    TIMEOUT 600
    RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77
    LABELS "e2e;win32")
endforeach()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/tests/e2e/win32)
