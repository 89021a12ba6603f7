# Debian's hardening, as `dpkg-buildflags` gives it under
# DEB_BUILD_MAINT_OPTIONS=hardening=+all, on every target that links
# project_hardening (project_options does): fortified C library calls
# (_FORTIFY_SOURCE, which needs an optimised build), a stack protector, format
# strings checked, and, on Linux, full RELRO (-z relro -z now). Position
# independent executables are the compiler's default. On x86 Linux also the
# control-flow protection notes (CET) that newer dpkg adds as "branch".
#
# mingw-w64 has the stack protector and _FORTIFY_SOURCE from GCC's libssp,
# linked in statically like the rest of the compiler's runtime; the PE
# flags (ASLR, DEP) are its linker's defaults. Under the sanitizers
# _FORTIFY_SOURCE is left out: their own checks replace the C library calls.
option(QUORVAINE_HARDENING "Build with Debian's hardening flags (dpkg-buildflags, hardening=+all)" ON)

add_library(project_hardening INTERFACE)
# Whether the programs get every flag, fortified calls too: what the
# hardening check of the built programs (tests/packaging) expects.
set(QUORVAINE_FULLY_HARDENED OFF)
if(NOT QUORVAINE_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()

target_compile_options(project_hardening INTERFACE
    -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
if(NOT QUORVAINE_SANITIZE AND NOT QUORVAINE_FUZZ)
    target_compile_definitions(project_hardening INTERFACE
        $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    if(NOT CMAKE_BUILD_TYPE STREQUAL Debug)
        set(QUORVAINE_FULLY_HARDENED ON)
    endif()
endif()
if(WIN32)
    # The driver then links libssp, where both checks' functions are.
    target_link_options(project_hardening INTERFACE -fstack-protector-strong)
else()
    target_link_options(project_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
        target_compile_options(project_hardening INTERFACE -fcf-protection)
    endif()
endif()
