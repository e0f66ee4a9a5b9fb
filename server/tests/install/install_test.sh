#!/bin/sh
# Installs the built tree into a temporary prefix and checks what the menus
# and software centres read: the application entry, the metainfo and the
# icon in the hicolor theme; and where the loader looks for the libraries of
# the built and the installed program. Usage: install_test.sh <build-dir> <app-id>
set -eu
build=$1
id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
fail() { echo "FAIL: $*"; status=1; }

entry=$prefix/share/applications/$id.desktop
meta=$prefix/share/metainfo/$id.metainfo.xml
[ -f "$entry" ] || fail "no entry $entry"
[ -f "$meta" ] || fail "no metainfo $meta"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
else
  echo "SKIP desktop-file-validate (package desktop-file-utils) is missing"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$meta" >/dev/null 2>&1 || fail "appstreamcli: $(appstreamcli validate --no-net "$meta" 2>&1)"
else
  echo "SKIP appstreamcli (package appstream) is missing"
fi

# The entry starts the program where the configured prefix puts it, and
# names the icon that is installed.
want=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")/bin/torvi-server
[ "$(sed -n 's/^Exec=//p' "$entry")" = "$want" ] || fail "Exec is not $want"
[ "$(sed -n 's/^Icon=//p' "$entry")" = torvi-server ] || fail "Icon is not torvi-server"
icons=$prefix/share/icons/hicolor
[ -f "$icons/scalable/apps/torvi-server.svg" ] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png=$icons/${size}x$size/apps/torvi-server.png
  [ -f "$png" ] || { fail "no $png"; continue; }
  # Width and height from the PNG header.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x$size" ] || fail "$png is $dims"
done
# The loader reads an empty RUNPATH entry as the current folder.
for program in "$build/torvi-server" "$prefix/bin/torvi-server"; do
  runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  case ":$runpath:" in ::) ;; *::*) fail "$program has an empty RUNPATH entry: [$runpath]" ;; esac
done
[ "$runpath" = '$ORIGIN:$ORIGIN/../lib' ] || fail "the installed RUNPATH is [$runpath]"
[ $status -eq 0 ] && echo "installed entry, metainfo, icons and RUNPATH are valid"
exit $status
