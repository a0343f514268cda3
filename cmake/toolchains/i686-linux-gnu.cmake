# Cross build for i686 Linux (x87 arithmetic) with Debian's g++-i686-linux-gnu, run
# under qemu-i386.
set(GAUGELENS_CROSS_PROCESSOR i686)
set(GAUGELENS_CROSS_TRIPLE i686-linux-gnu)
set(GAUGELENS_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
