# shellcheck shell=bash
# Sourced by the stubs: the fake machine's root, the stubs' state and their log.
root=${QUORVAINE_SYSTEM_ROOT:?the stubs run against a fake root only}
state=${STUB_STATE:?}
# shellcheck disable=SC2034 # used by the stubs
binfmt=$root/proc/sys/fs/binfmt_misc
log() { printf '%s\n' "${*//"$root"/ROOT}" >>"$state/log"; }
