# The Windows build: cross-built with mingw-w64 (cmake/toolchains/) and its
# programs run under Wine as ctest tests. Included by the top-level
# CMakeLists.txt when WIN32.

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(QUORVAINE_WINDOWS_ARCH x64)
else()
    set(QUORVAINE_WINDOWS_ARCH x86)
endif()

# What users run carries no debug information (the static run times bring
# theirs): Wine maps a whole executable, and a 6 MB program starts
# measurably later. The symbols stay, for the checks of the entries' code.
add_link_options($<$<CONFIG:Release,MinSizeRel>:LINKER:--strip-debug>)
# Sections at page-aligned places in the file: Wine then maps them straight
# from the file, where the default 512-byte alignment makes it read the whole
# image (the 2.6 MB bitmap included) into fresh memory at every start.
add_link_options(LINKER:--file-alignment=0x1000)

# Builds a dependency from Debian's own sources once, into DIR, with
# scripts/SCRIPT, unless DIR/install/lib/LIBRARY is there already: the
# script leaves it only once the whole build succeeded.
#   quorvaine_windows_dependency(NAME SCRIPT DIR LIBRARY)
function(quorvaine_windows_dependency name script dir library)
    if(NOT EXISTS ${dir}/install/lib/${library})
        message(STATUS "Building ${name} for Windows in ${dir}")
        execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/${script} ${dir} ${CMAKE_TOOLCHAIN_FILE})
    endif()
endfunction()

# ---- libjpeg-turbo: Debian's own sources, built once into the build tree ----
set(QUORVAINE_JPEG_DIR ${CMAKE_BINARY_DIR}/_deps/jpeg)
quorvaine_windows_dependency(libjpeg-turbo windows-jpeg.sh ${QUORVAINE_JPEG_DIR} libjpeg.a)
if(NOT EXISTS ${QUORVAINE_JPEG_DIR}/install/lib/libjpeg.a)
    message(FATAL_ERROR "libjpeg-turbo for Windows could not be built (see above)")
endif()
add_library(windows_jpeg STATIC IMPORTED GLOBAL)
set_target_properties(windows_jpeg PROPERTIES
    IMPORTED_LOCATION ${QUORVAINE_JPEG_DIR}/install/lib/libjpeg.a
    INTERFACE_INCLUDE_DIRECTORIES ${QUORVAINE_JPEG_DIR}/install/include)
add_library(JPEG::JPEG ALIAS windows_jpeg)

# ---- GoogleTest from Debian's sources, built with the cross compiler ----
if(BUILD_TESTING)
    set(QUORVAINE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
    if(NOT EXISTS ${QUORVAINE_GTEST_SOURCE}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest sources in ${QUORVAINE_GTEST_SOURCE}: install the googletest package")
    endif()
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
    add_subdirectory(${QUORVAINE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
    # GoogleTest's own CMakeLists.txt names them GTest::gtest and GTest::gtest_main.
    if(NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
endif()

# ---- Wine runs every Windows program that ctest starts ----
# One private prefix per ctest run, made by the windows.prefix test (a fixture
# every Windows test requires) and closed by windows.shutdown.
set(QUORVAINE_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
set(QUORVAINE_WINE_RUN ${PROJECT_SOURCE_DIR}/tests/support/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVAINE_WINE_RUN} ${QUORVAINE_WINE_DIR} ${QUORVAINE_WINDOWS_ARCH})

# What a test that cannot run on this machine returns (32-bit programs where
# the kernel refuses them).
set(QUORVAINE_SKIP_CODE 77)

# A version resource (app/windows/version.rc.in) in TARGET, whose file is
# FILE-NAME, described in French by DESCRIPTION: the installer's File table
# gives each file this version, and Windows shows it in the file's properties.
function(quorvaine_version_resource target file_name description)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL EXECUTABLE)
        set(file_type VFT_APP)
    else()
        set(file_type VFT_DLL)
    endif()
    string(REGEX REPLACE "\\.[^.]*$" "" internal_name ${file_name})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/app/windows/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
