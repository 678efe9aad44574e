#!/usr/bin/env bash
# Packs a built tree into the Debian package and checks it: the control fields, the exact file
# list, the maintainer scripts' udev calls, lintian, desktop-file-validate, appstreamcli, and the
# programs run from the unpacked package.
# Usage: PackageTest.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2

# The version and the name of the metainfo are stated here, not taken from the build.
version=1.1
metainfo=org.tarvex.Tarvex.metainfo.xml

missing=()
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "package test SKIPPED: ${missing[*]} not installed (scripts/setup installs them)"
    exit 77
fi

# Without a mount namespace of its own the maintainer scripts cannot be run, and a grep of them
# alone lets too much through: skip the whole test rather than pass it half done.
if ! unshare --mount --map-root-user true 2>/dev/null; then
    echo "package test SKIPPED: no mount namespace can be made here, the maintainer scripts cannot be run"
    exit 77
fi

tmp=$(mktemp -d)
sim=""
panel=""
stop() {
    if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
        kill "$1" 2>/dev/null
        wait "$1" 2>/dev/null
    fi
}
cleanup() {
    stop "$panel"
    stop "$sim"
    rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local seconds=$1 i
    shift
    for ((i = 0; i < seconds * 20; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

echo "== cpack"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log"
    echo "FAILED: cpack"
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$tmp/out/tarvex_${version}_${arch}.deb
if [ ! -f "$deb" ]; then
    ls "$tmp/out"
    echo "FAILED: no $deb"
    exit 1
fi

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
    local got
    got=$(field "$1")
    [ "$got" = "$2" ] || fail "$1 is '$got', wanted '$2'"
}
expect_field Package tarvex
expect_field Version "$version"
expect_field Architecture "$arch"
expect_field Section electronics
expect_field Priority optional
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "no long Description"
# Computed by dpkg-shlibdeps from the programs, so the libraries they link appear with versions.
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libhidapi-hidraw0; do
    [[ ", $depends" == *", $library (>= "* ]] || fail "Depends lacks $library (>= ...)"
done
expect_field Suggests 'tshark | wireshark'

echo "== file list"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
expected=(
    ./usr/bin/tarvex
    ./usr/bin/tarvex-sim
    ./usr/lib/udev/rules.d/70-tarvex.rules
    ./usr/share/applications/tarvex.desktop
    "./usr/share/metainfo/$metainfo"
    ./usr/share/icons/hicolor/16x16/apps/tarvex.png
    ./usr/share/icons/hicolor/32x32/apps/tarvex.png
    ./usr/share/icons/hicolor/48x48/apps/tarvex.png
    ./usr/share/icons/hicolor/64x64/apps/tarvex.png
    ./usr/share/icons/hicolor/128x128/apps/tarvex.png
    ./usr/share/icons/hicolor/256x256/apps/tarvex.png
    ./usr/share/icons/hicolor/scalable/apps/tarvex.svg
    ./usr/share/man/man1/tarvex.1.gz
    ./usr/share/man/man1/tarvex-sim.1.gz
    ./usr/share/doc/tarvex/copyright
    ./usr/share/doc/tarvex/changelog.gz
)
# Parts that join the tree as they are built.
if [ -f "$source/cli/CMakeLists.txt" ]; then
    expected+=(./usr/bin/tarvexctl ./usr/share/man/man1/tarvexctl.1.gz)
fi
if [ -f "$source/packaging/wireshark/tarvex.lua" ]; then
    expected+=("./usr/lib/$multiarch/wireshark/plugins/tarvex.lua")
fi
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$tmp/actual"
if ! diff -u "$tmp/expected" "$tmp/actual"; then
    fail "file list (- wanted, + in the package)"
fi
# Every directory and file belongs to root, directories 0755, programs 0755, the rest 0644.
dpkg-deb -c "$deb" | awk '
    $2 != "root/root" { print "owner " $2 ": " $6; bad = 1 }
    /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
    /^-/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" { print "mode " $1 ": " $6; bad = 1 }
    /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print "mode " $1 ": " $6; bad = 1 }
    END { exit bad }' || fail "owners or modes"

echo "== unpack"
root=$tmp/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
dpkg-deb -e "$deb" "$tmp/control" || fail "dpkg-deb -e"
for program in "$root"/usr/bin/*; do
    file -b "$program" | grep -q ', stripped' || fail "$program is not stripped"
done
# Depends is what dpkg-shlibdeps computes for the packed programs, not a list written by hand.
mkdir "$root/debian"
: >"$root/debian/control"
if shlibs=$(cd "$root" && dpkg-shlibdeps -O usr/bin/* 2>"$tmp/shlibdeps.log"); then
    [ "$shlibs" = "shlibs:Depends=$depends" ] ||
        fail "Depends is '$depends', dpkg-shlibdeps computes '${shlibs#shlibs:Depends=}'"
else
    cat "$tmp/shlibdeps.log"
    fail "dpkg-shlibdeps on the unpacked programs"
fi
rm -r "$root/debian"
zcat "$root/usr/share/doc/tarvex/changelog.gz" | head -n 1 | grep -q "^tarvex ($version) " ||
    fail "changelog's latest entry is not $version"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" \
    "$root/usr/share/metainfo/$metainfo" || fail "metainfo has no release $version with a date"
for program in "$root"/usr/bin/*; do
    grep -q "<binary>$(basename "$program")</binary>" "$root/usr/share/metainfo/$metainfo" ||
        fail "metainfo does not provide $(basename "$program")"
done
grep -qx 'Categories=Development;Electronics;Engineering;' \
    "$root/usr/share/applications/tarvex.desktop" || fail "desktop entry's categories"
for size in 16 32 48 64 128 256; do
    file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/tarvex.png" |
        grep -q "PNG image data, $size x $size," || fail "icon ${size}x${size} is not $size px"
done

# The man pages point at what is there: every file under FILES is in the package, and so is every
# page of ours under SEE ALSO.
for page in "$root"/usr/share/man/man1/*.gz; do
    name=$(basename "$page" .gz)
    zcat "$page" | sed 's/\\-/-/g' | awk '
        /^\.SH / { section = $0; gsub(/"/, "", section); next }
        section == ".SH FILES" && /^\.I / { print "file " $2 }
        section == ".SH SEE ALSO" && /^\.BR / { print "page " $2 " " $3 }' >"$tmp/refs"
    while read -r kind what number; do
        if [ "$kind" = file ]; then
            [ -e "$root$what" ] || fail "$name FILES names $what, not in the package"
        elif [[ $what == tarvex* ]]; then
            number=${number//[^0-9]/}
            [ -e "$root/usr/share/man/man$number/$what.$number.gz" ] ||
                fail "$name SEE ALSO names $what($number), not in the package"
        fi
    done <"$tmp/refs"
done

echo "== validators"
desktop-file-validate "$root/usr/share/applications/tarvex.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/$metainfo" || fail "appstreamcli validate"

echo "== maintainer scripts"
for script in postinst postrm; do
    [ -x "$tmp/control/$script" ] || fail "no $script"
done
# Never a bare trigger: every trigger is, as a whole line, a change event for hidraw devices.
if grep -h 'udevadm trigger' "$tmp/control/postinst" "$tmp/control/postrm" |
    grep -v -x -- '    udevadm trigger --action=change --subsystem-match=hidraw || true' | grep -q .; then
    fail "a udevadm trigger beyond --action=change --subsystem-match=hidraw"
fi
# Run with a udevadm that only logs, once where udev runs (its control socket exists) and once
# where it does not, each in a mount namespace of its own with a private /run.
mkdir -p "$tmp/fakebin"
cat >"$tmp/fakebin/udevadm" <<'FAKE'
#!/bin/sh
echo "udevadm $*" >>"$UDEVADM_LOG"
FAKE
chmod 755 "$tmp/fakebin/udevadm"
reload_and_trigger=$'udevadm control --reload\nudevadm trigger --action=change --subsystem-match=hidraw'
# udev? script argument -> the calls it must make
cases=(
    "yes postinst configure|$reload_and_trigger"
    "yes postrm remove|$reload_and_trigger"
    "yes postrm purge|"
    "yes postinst abort-upgrade|"
    "no postinst configure|"
    "no postrm remove|"
)
for entry in "${cases[@]}"; do
    read -r udev script argument <<<"${entry%%|*}"
    wanted=${entry#*|}
    log=$tmp/udevadm-$script-$argument-$udev.log
    : >"$log"
    UDEVADM_LOG=$log PATH="$tmp/fakebin:$PATH" unshare --mount --map-root-user \
        bash -c 'mount -t tmpfs tmpfs /run || exit 1
                 if [ "$1" = yes ]; then
                     mkdir /run/udev &&
                     perl -MIO::Socket::UNIX -e "IO::Socket::UNIX->new(Type => SOCK_STREAM, Local => q(/run/udev/control), Listen => 1) or die" || exit 1
                 fi
                 sh "$2" "$3"' bash "$udev" "$tmp/control/$script" "$argument" ||
        fail "$script $argument (udev: $udev) failed"
    [ "$(cat "$log")" = "$wanted" ] ||
        fail "$script $argument (udev: $udev) ran '$(cat "$log")', wanted '$wanted'"
done

echo "== lintian"
if ! lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$tmp/lintian"; then
    fail "lintian"
fi
cat "$tmp/lintian"
# Hardening tags are only informational to lintian, but a program that misses them is built
# without the distribution's protections.
if grep -E ': hardening-' "$tmp/lintian"; then
    fail "lintian: a program misses the hardening build flags"
fi

echo "== programs from the package"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
if "$root/usr/bin/tarvex-sim" --help >"$tmp/sim-help" 2>&1; then
    grep -q '^Usage: tarvex-sim' "$tmp/sim-help" || fail "tarvex-sim --help prints no usage"
else
    fail "tarvex-sim --help"
fi
: >"$tmp/sim-log"
"$root/usr/bin/tarvex-sim" --listen 127.0.0.1:0 >"$tmp/sim-log" 2>&1 &
sim=$!
if wait_for 10 grep -q '^tarvex-sim listening on 127\.0\.0\.1:[1-9]' "$tmp/sim-log"; then
    # The panel itself, window and all, connects to the simulator on the port it picked and
    # keeps running.
    port=$(sed -n 's/^tarvex-sim listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/sim-log")
    "$root/usr/bin/tarvex" --tcp "127.0.0.1:$port" --connect >"$tmp/panel-log" 2>&1 &
    panel=$!
    if wait_for 10 grep -q '^connection 1 from 127\.0\.0\.1:[0-9]* opened$' "$tmp/sim-log"; then
        if kill -0 "$panel" 2>/dev/null; then
            stop "$panel"
        else
            cat "$tmp/panel-log"
            fail "tarvex ended after it connected"
        fi
    else
        cat "$tmp/sim-log" "$tmp/panel-log"
        fail "tarvex --tcp 127.0.0.1:$port --connect did not connect to the simulator"
    fi
    panel=""
    kill -TERM "$sim"
    wait "$sim"
    code=$?
    sim=""
    [ $code -eq 0 ] || fail "tarvex-sim ended with $code after SIGTERM"
else
    cat "$tmp/sim-log"
    fail "tarvex-sim --listen 127.0.0.1:0 did not listen"
fi
if timeout 30 "$root/usr/bin/tarvex" --version >"$tmp/version" 2>&1; then
    grep -qwF "$version" "$tmp/version" || fail "tarvex --version printed '$(cat "$tmp/version")'"
else
    cat "$tmp/version"
    fail "tarvex --version (offscreen)"
fi
if [ -x "$root/usr/bin/tarvexctl" ]; then
    timeout 30 "$root/usr/bin/tarvexctl" --version >"$tmp/ctl-version" 2>&1 &&
        grep -q "$version" "$tmp/ctl-version" || fail "tarvexctl --version: '$(cat "$tmp/ctl-version")'"
fi

if [ $failures -ne 0 ]; then
    echo "package test: $failures failures"
    exit 1
fi
echo "package test: passed"
