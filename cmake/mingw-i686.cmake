# SPDX-License-Identifier: MIT
# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A static runtime: nothing beyond the system DLLs is needed beside the
# module, lzhview.exe and the tests.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The tests run under wine, through tools/wine_run.sh: it keeps CTest's
# pipes away from the wine services that the first wine process of a new
# wineserver starts, which would otherwise hold a test's output open after
# the test has ended.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH lzhf_source_dir)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${lzhf_source_dir}/tools/wine_run.sh)
