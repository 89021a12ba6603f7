# shellcheck shell=bash
# What this machine does with 32-bit (i386) Linux programs, which Wine's
# 32-bit loader is: whether they run, and which of the kernel's binfmt_misc
# entries hands them to an emulator. Sourced by scripts/setup-i386-emulation.sh
# and by the Windows tests, which skip, with the reason, where they cannot run.
#
# For the set-up's own tests only: QUORVAINE_SYSTEM_ROOT, a folder standing
# for /, and QUORVAINE_I386_PROBE, a command run in place of the 32-bit probe.

# shellcheck disable=SC2034 # these names are used by the scripts that source this
binfmt=${QUORVAINE_SYSTEM_ROOT:-}/proc/sys/fs/binfmt_misc
# The entry setup-i386-emulation.sh makes, under a name no other package uses:
# an entry of any other name is someone else's, and is never changed.
i386_entry=quorvaine-i386

# Runs a tiny 32-bit Linux program. Returns 0 if it ran, 1 if this machine
# refused it (the kernel, or an entry whose emulator does not run it), 2 if
# it could not be built (binutils missing).
run_32bit_probe() {
    if [ -n "${QUORVAINE_I386_PROBE:-}" ]; then
        "$QUORVAINE_I386_PROBE"
        return
    fi
    local dir status=0
    dir=$(mktemp -d)
    # shellcheck disable=SC2016 # assembly, not shell
    printf '.globl _start\n_start:\n mov $1, %%eax\n xor %%ebx, %%ebx\n int $0x80\n' >"$dir/exit.s"
    if ! as --32 -o "$dir/exit.o" "$dir/exit.s" 2>/dev/null ||
        ! ld -m elf_i386 -o "$dir/exit" "$dir/exit.o" 2>/dev/null; then
        status=2
    elif ! "$dir/exit" 2>/dev/null; then
        status=1
    fi
    rm -rf "$dir"
    return $status
}

# The names of the kernel's entries for i386 ELF programs, whoever made them:
# those whose magic is an ELF header of class 32 for machine 3.
i386_entries() {
    local entry magic
    for entry in "$binfmt"/*; do
        [ -f "$entry" ] || continue
        case ${entry##*/} in register | status) continue ;; esac
        magic=$(sed -n 's/^magic //p' "$entry")
        if [ "${magic:0:10}" = 7f454c4601 ] && [ "${magic:36:4}" = 0300 ] &&
            grep -qx 'offset 0' "$entry"; then
            printf '%s\n' "${entry##*/}"
        fi
    done
}

i386_entry_enabled() { grep -qx enabled "$binfmt/$1"; }
i386_entry_interpreter() { sed -n 's/^interpreter //p' "$binfmt/$1"; }

# The enabled entry that runs i386 programs through an emulator, if any: the
# kernel consults binfmt_misc before running a program itself.
i386_emulated_by() {
    local name
    for name in $(i386_entries); do
        if i386_entry_enabled "$name" && [ -x "$(i386_entry_interpreter "$name")" ]; then
            printf '%s\n' "$name"
            return
        fi
    done
}

# Where 32-bit programs do not run, the entries that stand in the way, in
# words, or nothing: each is disabled, or names an interpreter that is not
# there.
i386_blocking_entries() {
    local name interpreter said=
    for name in $(i386_entries); do
        interpreter=$(i386_entry_interpreter "$name")
        [ -z "$said" ] || printf '; '
        if ! i386_entry_enabled "$name"; then
            printf 'the kernel entry %s for them is disabled' "$binfmt/$name"
        elif [ ! -x "$interpreter" ]; then
            printf 'the kernel entry %s hands them to %s, which is not there' "$binfmt/$name" "$interpreter"
        else
            printf 'the kernel entry %s hands them to %s, which does not run them' "$binfmt/$name" "$interpreter"
        fi
        said=1
    done
    [ -z "$said" ] || printf '\n'
}
