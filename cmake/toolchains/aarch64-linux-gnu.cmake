# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu, run under qemu-aarch64.
set(GAUGELENS_CROSS_PROCESSOR aarch64)
set(GAUGELENS_CROSS_TRIPLE aarch64-linux-gnu)
set(GAUGELENS_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
