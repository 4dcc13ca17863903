#!/usr/bin/env bash
# Installs what Velmora needs on Debian 12. Non-interactive and idempotent:
# packages already present are left alone.
#   bash scripts/setup.sh run          building and running (scripts/run.sh)
#   bash scripts/setup.sh [test]       that and every test, benchmark and the
#                                      Windows build (scripts/test.sh)
#   bash scripts/setup.sh --list run|test
#                                      prints one list, a package a line
#                                      ("test": only what the tests add)
set -euo pipefail

# Building the program and running it.
run_packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-private-dev qt6-qpa-plugins libgl-dev
  libfluidsynth-dev timgm6mb-soundfont
  librtmidi-dev
  libpulse-dev libglib2.0-dev libpipewire-0.3-dev libjack-jackd2-dev
  libx11-dev libxcb1-dev libwayland-dev
  librsvg2-bin fonts-dejavu-core
  # Native on Wayland desktops.
  qt6-wayland
)

# What the tests, the benchmarks and the Windows build add.
test_packages=(
  ccache
  libgtest-dev libgmock-dev
  fluidsynth
  xvfb xauth xdotool xclip imagemagick x11-utils x11-xserver-utils x11-xkb-utils libxtst-dev python3-pil
  jackd2 alsa-utils
  pulseaudio pulseaudio-utils
  # PipeWire with its pulse server, for the sound tests and benchmark (each
  # starts a private instance).
  pipewire pipewire-pulse pipewire-bin wireplumber dbus
  # The audio benchmark's large SoundFont.
  fluid-soundfont-gm
  desktop-file-utils appstream appstream-util man-db lintian
  # hardening-check, for the hardening test of the built binary.
  devscripts
  weston libweston-10-dev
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

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  --list)
    case "${2:-}" in
      run) printf '%s\n' "${run_packages[@]}" ;;
      test) printf '%s\n' "${test_packages[@]}" ;;
      *) echo "usage: $0 --list run|test" >&2; exit 2 ;;
    esac
    exit 0 ;;
  *) echo "usage: $0 [run|test] | --list run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to enable realtime scheduling; answer for it.
  if [[ " ${missing[*]} " == *" jackd2 "* ]]; then
    echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  fi
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
  # fluid-soundfont-gm makes its 148 MB font the system's default GM font;
  # keep TimGM6mb there, as before, so tests and a default start stay quick.
  if [[ " ${missing[*]} " == *" fluid-soundfont-gm "* ]] && [ -f /usr/share/sounds/sf2/TimGM6mb.sf2 ]; then
    "${sudo_cmd[@]}" update-alternatives --set default-GM.sf2 /usr/share/sounds/sf2/TimGM6mb.sf2 >/dev/null
  fi
fi
