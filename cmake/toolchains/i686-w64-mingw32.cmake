# Cross-builds Windows programs with mingw-w64 (see mingw-w64.cmake). Give
# this file by absolute path.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORVAINE_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
