# A Debian package: `cpack -G DEB` in the build folder gives
# velmora_1.0_amd64.deb. Its dependencies come from the libraries the
# executable links (dpkg-shlibdeps), plus the General MIDI SoundFont that
# the embedded synthesizer loads, which no library brings in.

# A stripped install (the package, `cmake --install --strip`) strips as a
# Debian build does: CMake's plain strip leaves the compiler's notes in
# .comment, which no program reads.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:velmora>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# Lintian's word on what it cannot see, for the package only: a plain
# `cmake --install` leaves it out.
install(FILES ${PROJECT_SOURCE_DIR}/data/velmora.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME velmora
  COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora developers")
set(CPACK_PACKAGE_CONTACT "${VELMORA_CONTACT}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VELMORA_HOMEPAGE_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-octave MIDI keyboard for the desktop")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velmora)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "timgm6mb-soundfont | sf2-soundfont-gm")
# Native on Wayland desktops; on X11 the plugin in libqt6gui6 is enough.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# The synopsis is the summary above; CPack indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Velmora turns the computer into a one-octave MIDI keyboard. Its small
window shows twelve keys and two panels, the octave and the General MIDI
instrument. You play with the letter keys or the mouse, and a tune written
in a small text notation plays straight from the clipboard.

It sounds through its embedded FluidSynth synthesizer and can drive any
other synthesizer over ALSA sequencer or JACK MIDI ports. Swedish and
English.")
# Only the package's own folders belong to it, not /usr or /usr/share.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The source tarball: `cpack --config CPackSourceConfig.cmake` in the build
# folder gives velmora-1.0.tar.gz, the repository's files without any build
# folder's or git's. Which files those are is decided when cpack runs
# (cmake/SourceFiles.cmake).
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME velmora-${PROJECT_VERSION})
set(CPACK_VELMORA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/SourceFiles.cmake)

# Everything a plain install puts in place, then the package's own files.
# Installing by component also leaves the build folder's
# install_manifest.txt to the user's own last install (each component
# writes install_manifest_<component>.txt): the README uninstalls with it.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")

include(CPack)
