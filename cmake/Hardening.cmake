# Debian's hardening, as `dpkg-buildflags` gives it under
# DEB_BUILD_MAINT_OPTIONS=hardening=+all, on every target that links
# project_hardening (project_options does): fortified C library calls
# (_FORTIFY_SOURCE, which needs an optimised build), a stack protector, format
# strings checked, and, on Linux, full RELRO (-z relro -z now). Position
# independent executables are the compiler's default. On x86 Linux also the
# control-flow protection notes (CET) that newer dpkg adds as "branch".
#
# On Windows (mingw-w64) the fortified calls come from GCC's libssp, linked
# in statically like the rest of the compiler's runtime, and the stack
# protector's guard and both checks' failures from our own stack_protector
# library (os/StackProtectorWindows.cpp), which comes before libssp on every
# link line: libssp's own seeds its guard through the CryptoAPI, whose
# provider loads several DLLs at every start, and raises an exception where
# a smashed stack must end the process. The PE flags (ASLR, DEP) are the
# linker's defaults. Under the sanitizers _FORTIFY_SOURCE is left out: their
# own checks replace the C library calls.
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
    # The driver then links libssp, for the fortified calls. The guard and
    # the failures are found first in stack_protector, built with the
    # project's own options but none of project_hardening's, which links it:
    # without the stack protector, since it sets the guard.
    target_link_options(project_hardening INTERFACE -fstack-protector-strong)
    add_library(stack_protector STATIC ${PROJECT_SOURCE_DIR}/os/StackProtectorWindows.cpp)
    get_target_property(project_compile_options project_options INTERFACE_COMPILE_OPTIONS)
    get_target_property(project_compile_features project_options INTERFACE_COMPILE_FEATURES)
    target_compile_options(stack_protector PRIVATE ${project_compile_options} -fno-stack-protector)
    target_compile_features(stack_protector PRIVATE ${project_compile_features})
    target_link_libraries(stack_protector PRIVATE advapi32)
    target_link_libraries(project_hardening INTERFACE stack_protector)
else()
    target_link_options(project_hardening INTERFACE LINKER:-z,relro LINKER:-z,now)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
        target_compile_options(project_hardening INTERFACE -fcf-protection)
    endif()
endif()
