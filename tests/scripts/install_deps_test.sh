#!/usr/bin/env bash
# scripts/install-deps.sh on a fake machine (fake_machine.sh): each lasting
# change it makes is announced once, with its undo (the packages apt
# installed, dependencies too, and none that was there), and a machine that
# has everything is left alone, in silence. It sets up nothing for 32-bit
# programs, even where the kernel refuses them.
#   install_deps_test.sh SOURCE-DIR
set -uo pipefail
# shellcheck source=fake_machine.sh
. "$(dirname "$0")/fake_machine.sh"

sources=ROOT/etc/apt/sources.list.d/quorvaine-deb-src.sources

case_name="a machine that has everything"
new_machine
on_machine "$source_dir/scripts/install-deps.sh"
[ "$status" = 0 ] || fail "status $status: $(printed)"
expect_log ""
expect_printed -

case_name="a machine without deb-src entries, xvfb, the French locale"
new_machine
given no-deb-src absent=xvfb no-french
on_machine "$source_dir/scripts/install-deps.sh"
[ "$status" = 0 ] || fail "status $status: $(printed)"
expect_log "write ROOT/etc/apt/sources.list.d/quorvaine-deb-src.list|write $sources|apt-get update|apt-get update|apt-get install xvfb|localedef -i fr_FR -f UTF-8 fr_FR.UTF-8"
expect_printed "Changed on this machine: apt reads source packages through $sources. To undo: rm $sources, then apt-get update|Installing: xvfb|Changed on this machine: the packages libxfont2 xvfb, which apt installed for xvfb. To undo: apt-get purge libxfont2 xvfb|Changed on this machine: the French locale fr_FR.UTF-8 is compiled. To undo: localedef --delete-from-archive fr_FR.UTF-8"
grep -qx 'Types: deb-src' "${sources/ROOT/$root}" || fail "no deb-src stanza in $sources"
[ ! -e "$root/etc/apt/sources.list.d/quorvaine-deb-src.list" ] || fail "an empty quorvaine-deb-src.list was left"
[ "$(grep -c '^Changed on this machine' "$work/out")" = 3 ] || fail "not three announcements: $(printed)"
case_name="a machine without appstream, whose apt hook leaves a folder behind"
new_machine
given absent=appstream
on_machine "$source_dir/scripts/install-deps.sh"
[ "$status" = 0 ] || fail "status $status: $(printed)"
expect_printed "Changed on this machine: the packages appstream, which apt installed for appstream. To undo: apt-get purge appstream, then rm -rf ROOT/var/lib/app-info"
finish
