# 32-bit Windows: the build that ships, beside the vendor's 32-bit
# spr_lan.dll.
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# No emulator of its own: 32-bit programs need 32-bit wine (wine32:i386),
# which scripts/ci-windows.sh installs and gives as
# -DCMAKE_CROSSCOMPILING_EMULATOR="scripts/wine-run.sh;<build>/wineprefix";
# without one the test programs are built, not run.
