# 64-bit Windows: the build the tests run under wine64.
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Test programs run through wine64 in a prefix of the build tree's own
# (scripts/wine-run.sh makes it on first use).
get_filename_component(_spr_source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR
  ${_spr_source_dir}/scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
