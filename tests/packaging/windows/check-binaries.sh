#!/usr/bin/env bash
# Static checks of Windows programs and reader libraries, read with objdump
# (no Wine needed, so they run for both architectures on every machine).
#   check-binaries.sh imports OBJDUMP FILE...  each imports only system DLLs
#   check-binaries.sh exports OBJDUMP DLL...   each exports exactly the five entries, undecorated
#   check-binaries.sh stdcall OBJDUMP DLL...   (32-bit) every ret of each entry pops its arguments
#   check-binaries.sh protector OBJDUMP FILE... each has the stack protector's checks, and
#                                               its guard is not libssp's (no CryptoAPI)
set -uo pipefail

mode=$1
objdump=$2
shift 2
[ $# -gt 0 ] || { echo "no files to check"; exit 1; }

# What Windows itself has: the compiler's runtime (libgcc, libstdc++,
# winpthread) must be linked in, never needed beside the program.
system_dlls=" kernel32.dll msvcrt.dll user32.dll gdi32.dll advapi32.dll shell32.dll
  comctl32.dll comdlg32.dll ole32.dll oleacc.dll oleaut32.dll uxtheme.dll shlwapi.dll
  imm32.dll winmm.dll version.dll ws2_32.dll winscard.dll "

entries="AC_Close AC_EndSession AC_ExchangeAPDU AC_Open AC_StartSession"
# Bytes of arguments each 32-bit entry removes from the stack.
declare -A popped=([AC_Open]=0x8 [AC_StartSession]=0x8 [AC_ExchangeAPDU]=0x8
                   [AC_EndSession]=0x4 [AC_Close]=0x4)

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

headers() { # FILE: objdump's private headers, or nothing when it cannot read FILE
    "$objdump" -p "$1" 2>/dev/null
}

# name RVA, one per line, from the export table.
export_rvas() {
    awk '
        /^Export Address Table -- Ordinal Base/ { section = "eat"; next }
        /^\[Ordinal\/Name Pointer\] Table/      { section = "names"; next }
        /^$/                                    { section = "" }
        section == "eat" && /Export RVA/ { i = $0; sub(/^[^[]*\[ */, "", i); sub(/\].*/, "", i)
                                           rva[i + 0] = $(NF - 2) }
        section == "names" { i = $0; sub(/^[^[]*\[ */, "", i); sub(/\].*/, "", i)
                             name[i + 0] = $NF }
        END { for (i in name) print name[i], rva[i] }'
}

check_imports() {
    local file=$1 text dlls dll
    text=$(headers "$file") || true
    dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$text")
    if [ -z "$dlls" ]; then
        fail "$file: no import table read"
        return
    fi
    for dll in $dlls; do
        if [[ "$system_dlls" != *" ${dll,,} "* ]]; then
            fail "$file imports $dll, which is not a system DLL"
        fi
    done
    echo "$file imports: $(tr '\n' ' ' <<<"$dlls")"
}

check_exports() {
    local file=$1 names
    names=$(headers "$file" | export_rvas | awk '{ print $1 }' | sort | tr '\n' ' ')
    names=${names% }
    if [ "$names" != "$entries" ]; then
        fail "$file exports [$names], not exactly [$entries]"
        return
    fi
    echo "$file exports: $names"
}

check_stdcall() {
    local file=$1 text base disassembly entry rva address body rets wanted
    text=$(headers "$file")
    base=$(awk '$1 == "ImageBase" { print $2 }' <<<"$text")
    disassembly=$("$objdump" -d "$file")
    for entry in $entries; do
        rva=$(export_rvas <<<"$text" | awk -v e="$entry" '$1 == e { print $2 }')
        if [ -z "$base" ] || [ -z "$rva" ]; then
            fail "$file: no export $entry"
            continue
        fi
        address=$(printf '%08x' $((0x$base + 0x$rva)))
        # The exported function's body: from its label to the next label.
        body=$(awk -v start="$address" '
            /^[0-9a-f]+ <.*>:$/ { if (inside) exit; if ($1 == start) { inside = 1; print; next } }
            inside' <<<"$disassembly")
        if [ -z "$body" ]; then
            fail "$file: no code at $entry's address $address"
            continue
        fi
        rets=$(grep -E $'\tret' <<<"$body" | sed -E 's/.*\t(ret[^<]*)/\1/; s/[[:space:]]+/ /g; s/ $//')
        wanted="ret \$${popped[$entry]}"
        if [ -z "$rets" ]; then
            fail "$file: $entry ($(head -1 <<<"$body")) has no ret"
        elif grep -qvxF "$wanted" <<<"$rets"; then
            fail "$file: $entry returns with [$(tr '\n' ';' <<<"$rets")], not only with $wanted"
        else
            echo "$file: $entry $(head -1 <<<"$body" | awk '{ print $2 }') returns with $wanted ($(wc -l <<<"$rets") ret)"
        fi
    done
}

# Our own guard (os/StackProtectorWindows.cpp) in place of libssp's, which
# imports the CryptoAPI for its seeding; and calls to the failure, which the
# protected functions make: the symbol names them (only debug information is
# stripped).
check_protector() {
    local file=$1 text calls
    text=$(headers "$file")
    if grep -qwE 'CryptAcquireContext[AW]' <<<"$text"; then
        fail "$file imports CryptAcquireContext: its stack guard is libssp's"
    fi
    calls=$("$objdump" -d "$file" | grep -cE $'\tcall +[0-9a-f]+ <_{2,3}stack_chk_fail>$')
    if [ "$calls" -eq 0 ]; then
        fail "$file: no call to __stack_chk_fail, no function of it protected"
        return
    fi
    echo "$file: $calls calls to __stack_chk_fail"
}

for file in "$@"; do
    if [ ! -f "$file" ]; then
        fail "$file: no such file"
        continue
    fi
    case "$mode" in
    imports) check_imports "$file" ;;
    exports) check_exports "$file" ;;
    stdcall) check_stdcall "$file" ;;
    protector) check_protector "$file" ;;
    *) echo "unknown check: $mode"; exit 2 ;;
    esac
done
if [ $failures -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
