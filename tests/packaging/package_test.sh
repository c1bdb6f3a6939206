#!/usr/bin/env bash
# Builds the Debian package from a release build, checks it with lintian, desktop-file-validate
# and appstreamcli, installs it with apt-get and uses it as a desktop user would: the archive's
# file type (also under another name), the default application, the man page, the installed
# program encrypting, decrypting and making a self-extractor with the installed stub, D-Bus
# activation by name, the file managers' modules. Then purges it and checks that nothing of it is
# left. Needs root (it installs a package); without root it says so and does nothing.
#
#   package_test.sh [BUILD]     BUILD: a build configured with -DCMAKE_INSTALL_PREFIX=/usr
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build}")
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the package test installs a package and needs root"
  exit 0
fi
grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$build/CMakeCache.txt" ||
  { echo "FAIL: $build is not configured with -DCMAKE_INSTALL_PREFIX=/usr"; exit 1; }

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y sealedchamber >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok - $*"; }
desktop_id=org.sealedchamber.Sealcase
mime=application/x-sealedchamber-archive

if dpkg-query -W -f='${Status}' sealedchamber 2>/dev/null | grep -q installed; then
  echo "note: removing an earlier installation of sealedchamber first"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y sealedchamber >/dev/null
fi

# ---- the package ----------------------------------------------------------------------------
cmake --build "$build" -j "$(nproc)"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/deb/sealedchamber_*.deb)
dpkg-deb -f "$deb" Package Version Depends Recommends Suggests
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6' <<<"$depends" || fail "Depends lacks the C library: $depends"
grep -qE 'libqt6widgets6|libsystemd0' <<<"$depends" || fail "Depends lacks the program's libraries"
grep -qE 'nautilus|caja|nemo|thunar|dolphin' <<<"$depends" && fail "Depends names a file manager"
[ "$(dpkg-deb -f "$deb" Recommends)" = xdg-utils ] || fail "Recommends"
ok "package built, Depends from the programs' libraries"

# Errors fail; warnings and infos are shown (docs/packaging.md justifies each).
lintian --fail-on error --info --tag-display-limit 0 "$deb" | tee "$work/lintian.log" ||
  fail "lintian found errors"
ok "lintian: no errors"

dpkg-deb -x "$deb" "$work/tree"
desktop-file-validate "$work/tree/usr/share/applications/$desktop_id.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$work/tree/usr/share/metainfo/$desktop_id.metainfo.xml" ||
  fail "appstreamcli validate"
# The stub must arrive unchanged: stripping it would break its payload section.
cmp "$work/tree/usr/lib/sealedchamber/sealsfx" "$build/app/sealsfx" || fail "stub changed"
ok "desktop entry and metainfo valid, stub unchanged"

# No maintainer script of our own: the caches are Debian's triggers.
dpkg-deb -e "$deb" "$work/control"
for s in preinst postinst prerm postrm; do
  [ ! -e "$work/control/$s" ] || fail "maintainer script $s"
done

DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$work/install.log" 2>&1 ||
  fail "apt-get install: $(cat "$work/install.log")"
installed=1
dpkg -L sealedchamber >"$work/files"
ok "installed with apt-get"

# ---- as a user -------------------------------------------------------------------------------
# A new user: own home, no settings, no desktop environment (xdg-utils' generic methods).
user_home=$work/home
mkdir -p "$user_home"
as_user() {
  env -i PATH=/usr/bin:/bin HOME="$user_home" LANG=C.UTF-8 TMPDIR="$work" "$@"
}
mkdir -p "$work/src/sub"
printf 'a letter\n' >"$work/src/letter.txt"
head -c 300000 /dev/urandom >"$work/src/sub/photo.bin"

as_user /usr/bin/sealcase -n "-e$work/a.ivc" -psecret "$work/src/letter.txt" "$work/src/sub" ||
  fail "encrypt"
as_user /usr/bin/sealcase -n "-d$work/a.ivc" "-o$work/out" -psecret || fail "decrypt"
diff -r "$work/src" "$work/out" || fail "decrypted files differ"
ok "installed sealcase encrypts and decrypts"

cp "$work/a.ivc" "$work/renamed.bin"
for f in a.ivc renamed.bin; do
  type=$(as_user xdg-mime query filetype "$work/$f")
  [ "$type" = "$mime" ] || fail "xdg-mime query filetype $f: '$type'"
done
# A self-extractor carries an archive, but is a program.
as_user /usr/bin/sealcase -n "-x$work/report" -psecret "$work/src/letter.txt" "$work/src/sub" ||
  fail "self-extractor"
type=$(as_user xdg-mime query filetype "$work/report.run")
[ "$type" != "$mime" ] || fail "a self-extractor is taken for an archive"
default=$(as_user xdg-mime query default "$mime")
[ "$default" = "$desktop_id.desktop" ] || fail "xdg-mime query default: '$default'"
ok "file type by name and by content, default application"

[ "$(as_user man -w sealcase)" = /usr/share/man/man1/sealcase.1.gz ] || fail "man -w sealcase"
[ "$(as_user man -w sealsfx)" = /usr/share/man/man1/sealsfx.1.gz ] || fail "man -w sealsfx"
ok "man pages found"

# The self-extractor was made from the installed stub (none lies beside /usr/bin/sealcase); run
# it on a terminal without a display.
[ ! -e /usr/bin/sealsfx ] || fail "stub in /usr/bin"
(cd "$work" && as_user python3 "$root/tests/sfx/pty_drive.py" sfx.log ./report.run \
  'Password:' 'secret\n' ']: ' "$work/sfx-out\n") || fail "self-extractor run: $(cat "$work/sfx.log")"
diff -r "$work/src" "$work/sfx-out" || fail "self-extractor extracted other files"
ok "self-extractor from the installed stub extracts"

# D-Bus activation by name on a session bus with the system's service folders: the object comes
# from the installed program.
# shellcheck disable=SC2016
as_user dbus-run-session -- sh -c '
  gdbus call --session --dest Sealedchamber.Archive --object-path /Sealedchamber/Archive \
    --method Sealedchamber.ArchiveFactory.Create
  pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID Sealedchamber.Archive |
    sed "s/^(uint32 \([0-9]*\),)$/\1/")
  echo "exe $(readlink /proc/$pid/exe)"' >"$work/dbus.log" 2>&1 || fail "D-Bus: $(cat "$work/dbus.log")"
grep -q "^(objectpath '/Sealedchamber/Archive/1',)$" "$work/dbus.log" ||
  fail "Create: $(cat "$work/dbus.log")"
grep -qx 'exe /usr/bin/sealcase' "$work/dbus.log" || fail "service: $(cat "$work/dbus.log")"
ok "D-Bus activates the installed service by name"

# Bash completion of the options and of the archive behind a letter.
# shellcheck disable=SC2016
completion=$(cd "$work" && as_user bash -c '
  source /usr/share/bash-completion/bash_completion
  _completion_loader sealcase
  for line in "sealcase --li" "sealcase -aa"; do
    COMP_LINE=$line; read -ra COMP_WORDS <<<"$line"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_POINT=${#line}; COMPREPLY=(); _sealcase sealcase; echo "${COMPREPLY[*]}"
  done')
grep -qx -- '--list' <<<"$completion" || fail "completion of --li: $completion"
grep -qw -- '-aa.ivc' <<<"$completion" || fail "completion of -a: $completion"
ok "bash completion"

# The file managers' modules, in each file manager's extension folder, their libraries found.
# Where a file manager's development files are missing the module is not built (and not shipped).
fm_checked=0
# Each as name:pkg-config package:variable naming its extension folder.
for fm in nautilus:libnautilus-extension-4:extensiondir caja:libcaja-extension:extensiondir \
  nemo:libnemo-extension:extensiondir thunar:thunarx-3:extensionsdir; do
  IFS=: read -r name pc variable <<<"$fm"
  module=$(grep -E "/sealshell-$name\.so$" "$work/files" || true)
  if ! pkg-config --exists "$pc"; then
    [ -z "$module" ] || fail "$name module shipped without its file manager's files"
    echo "note: $pc not installed here: no $name module built"
    continue
  fi
  [ -d "$root/shellext/$name" ] || { echo "note: no $name module in this tree"; continue; }
  dir=$(pkg-config --variable="$variable" "$pc")
  [ "$module" = "$dir/sealshell-$name.so" ] || fail "$name module not in $dir: '$module'"
  [ -f "$module" ] || fail "$module missing"
  ! ldd "$module" | grep -q 'not found' || fail "$module: $(ldd "$module" | grep 'not found')"
  command -v "$name" >/dev/null || echo "note: $name itself is not installed: folder and libraries checked"
  fm_checked=$((fm_checked + 1))
done
if [ -d "$root/packaging/dolphin" ]; then
  for f in "$root"/packaging/dolphin/*.desktop; do
    grep -q "/$(basename "$f")$" "$work/files" || fail "Dolphin service menu $(basename "$f")"
  done
  fm_checked=$((fm_checked + 1))
fi
ok "file managers' modules in place ($fm_checked checked)"

# ---- removal ---------------------------------------------------------------------------------
DEBIAN_FRONTEND=noninteractive apt-get purge -y sealedchamber >"$work/purge.log" 2>&1 ||
  fail "apt-get purge: $(cat "$work/purge.log")"
installed=0
left=""
while IFS= read -r path; do
  if [ -d "$path" ]; then continue; fi  # folders shared with other packages stay
  if [ -e "$path" ] || [ -L "$path" ]; then left+=" $path"; fi
done <"$work/files"
for d in /usr/share/sealedchamber /usr/lib/sealedchamber /usr/share/doc/sealedchamber; do
  if [ -e "$d" ]; then left+=" $d"; fi
done
[ -z "$left" ] || fail "left after purge:$left"
if [ -n "$(as_user xdg-mime query default "$mime")" ]; then fail "still the default application"; fi
ok "purged: nothing of the package left"
echo "package test passed"
