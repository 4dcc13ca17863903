#!/usr/bin/env bash
# Installs everything Velmora needs to build, run and test on Debian 12.
# Non-interactive and idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build ccache
  qt6-base-dev qt6-base-private-dev qt6-qpa-plugins libgl-dev
  libfluidsynth-dev fluidsynth timgm6mb-soundfont
  librtmidi-dev
  libgtest-dev libgmock-dev
  fonts-dejavu-core
  xvfb xauth xdotool xclip imagemagick x11-utils x11-xserver-utils x11-xkb-utils libx11-dev libxcb1-dev libxtst-dev python3-pil
  jackd2 libjack-jackd2-dev alsa-utils
  pulseaudio pulseaudio-utils libpulse-dev libglib2.0-dev
  # PipeWire with its pulse server, for the sound tests and benchmark (each
  # starts a private instance).
  pipewire pipewire-pulse pipewire-bin wireplumber dbus
  # The synthesizer's native PipeWire stream.
  libpipewire-0.3-dev
  # The audio benchmark's large SoundFont.
  fluid-soundfont-gm
  librsvg2-bin desktop-file-utils appstream man-db lintian
  # hardening-check, for the hardening test of the built binary.
  devscripts
  qt6-wayland weston libweston-10-dev libwayland-dev
  clang libclang-rt-14-dev llvm clang-format-14
  # velmora.exe: the cross compiler, and Wine to test it. The locales of the
  # language and number tests of both builds are compiled by the tests
  # themselves, from the sources in locales.
  g++-mingw-w64-x86-64-posix wine wine64 locales
  # The Windows icon, from the same artwork as the Linux one (and rsvg-convert
  # above).
  icoutils
  # The accessibility tests: the bus, pyatspi, and the screen reader Orca
  # with its speech and the window manager it needs.
  at-spi2-core python3-pyatspi orca speech-dispatcher speech-dispatcher-espeak-ng openbox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to enable realtime scheduling; answer for it.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
  # fluid-soundfont-gm makes its 148 MB font the system's default GM font;
  # keep TimGM6mb there, as before, so tests and a default start stay quick.
  if [[ " ${missing[*]} " == *" fluid-soundfont-gm "* ]] && [ -f /usr/share/sounds/sf2/TimGM6mb.sf2 ]; then
    "${sudo_cmd[@]}" update-alternatives --set default-GM.sf2 /usr/share/sounds/sf2/TimGM6mb.sf2 >/dev/null
  fi
fi
