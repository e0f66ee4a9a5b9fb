#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are skipped, and the package lists are
# refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config make ccache lld
  libssl-dev libopus-dev libopenh264-dev libsoxr-dev libpulse-dev
  libcurl4-openssl-dev nlohmann-json3-dev libboost-dev
  libsdbus-c++-dev libsystemd-dev libqrencode-dev libddcutil-dev libxtst-dev libxi-dev libxext-dev libxcb-randr0-dev libxcb-res0-dev libx11-dev libxkbcommon-dev
  libtesseract-dev libleptonica-dev
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev libqt6svg6
  qt6-image-formats-plugins qt6-qpa-plugins
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qttest
  qml6-module-qtquick-shapes
  # Qt's native interface: the Wayland display the clipboard syncs with
  qt6-base-private-dev
  # the window's font where "Segoe UI" is missing, of nearly its widths
  fonts-cabin
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the picture benchmarks' yardstick
  libswscale-dev
  xvfb xauth xclip libglib2.0-bin libglib2.0-dev pulseaudio pulseaudio-utils dbus libnotify-bin python3-dbus python3-gi python3-cryptography
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-por tesseract-ocr-spa tesseract-ocr-fra imagemagick openssl iproute2 desktop-file-utils xdg-utils appstream ffmpeg
  fonts-dejavu-core zbar-tools
  # which system calls a thread of the running program makes
  strace
  # a headless GNOME Shell on Wayland with its portals and PipeWire, for the desktop tests
  gnome-shell mutter xwayland dbus-daemon dbus-bin dconf-service pipewire pipewire-bin pipewire-pulse
  wireplumber gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pipewire
  xdg-desktop-portal xdg-desktop-portal-gnome at-spi2-core gir1.2-gtk-4.0 gir1.2-atspi-2.0 util-linux x11-utils
  # the Shell's notification service (org.freedesktop.Notifications) runs on gjs
  gjs
  # Qt's Wayland platform, which Qt desktop programs bring along
  qt6-wayland
  # the window's file dialog in the user's language; a Portuguese locale for the number tests
  qt6-translations-l10n locales
  # Debian's own desktop programs the desktop tests run beside the program
  mpv mpv-mpris playerctl haskell-status-notifier-item-utils dunst xfce4-notifyd openbox
  # fuzzing: clang 16 is the first whose concepts support compiles libstdc++ 12's <expected>
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${#missing[@]} package(s): ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests run Qt under a Portuguese locale, whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qx 'pt_BR.utf8'; then
  echo "deps: generating the pt_BR.UTF-8 locale"
  "${SUDO[@]}" localedef -i pt_BR -f UTF-8 pt_BR.UTF-8
fi
