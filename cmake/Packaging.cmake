# A Debian package: `cpack -G DEB` in the build folder gives
# velmora_1.0_amd64.deb. Its dependencies come from the libraries the
# executable links (dpkg-shlibdeps), plus the General MIDI SoundFont that
# the embedded synthesizer loads, which no library brings in.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "The Velmora authors")
set(CPACK_PACKAGE_CONTACT "The Velmora authors <velmora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-octave MIDI keyboard for the desktop")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velmora)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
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

include(CPack)
