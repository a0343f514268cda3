# Shared part of the cross toolchains: Debian's cross compiler for
# GAUGELENS_CROSS_TRIPLE, and qemu-user to run what it builds. Programs are
# linked statically, so qemu needs no copy of the target's C library. Tests
# run through CMAKE_CROSSCOMPILING_EMULATOR; the end-to-end harness starts
# gaugelens under GAUGELENS_QEMU too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${GAUGELENS_CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${GAUGELENS_CROSS_TRIPLE}-gcc)  # GoogleTest's project enables C
set(CMAKE_CXX_COMPILER ${GAUGELENS_CROSS_TRIPLE}-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(GAUGELENS_QEMU ${GAUGELENS_CROSS_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${GAUGELENS_QEMU})

# Nothing is looked up in a target root: the only packages used are
# header-only and installed for the build machine (dragonbox's CMake files sit
# in its multiarch folder), and GoogleTest is built from its sources.
set(GAUGELENS_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "")
list(APPEND CMAKE_PREFIX_PATH /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
