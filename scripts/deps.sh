#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Idempotent.
set -euo pipefail
packages=(
  # docs/screenshots/make.sh: drives the window on Xvfb and grabs it
  xdotool x11-apps imagemagick
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  libbz2-dev bzip2 binutils python3
  libfltk1.3-dev libx11-dev libxcursor-dev libxinerama-dev xvfb xauth
  qt6-base-dev qt6-translations-l10n libqt6svg6
  locales
  libsystemd-dev dbus-daemon python3-dbus python3-gi libglib2.0-bin
  # the history password in the desktop keyring, and a real keyring for its tests
  libsecret-1-dev gnome-keyring libsecret-tools
  # the Debian package (cmake/Package.cmake) and its test (tests/packaging/package_test.sh)
  dpkg-dev scdoc librsvg2-bin lintian desktop-file-utils appstream shared-mime-info xdg-utils
  libfile-mimeinfo-perl man-db bash-completion
  # the file managers' menu modules (GTK 4 for Nautilus, GTK 3 for the others)
  libnautilus-extension-dev libgtk-4-dev libcaja-extension-dev libnemo-extension-dev
  libthunarx-3-dev libgtk-3-dev desktop-file-utils
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The file list's tests read sizes and dates in these locales (separators ",", "." and U+202F).
for l in en_US de_DE fr_FR; do
  if ! locale -a 2>/dev/null | grep -qx "$l.utf8"; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" localedef -i "$l" -f UTF-8 "$l.UTF-8"
  fi
done
