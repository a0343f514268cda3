# Cross build for s390x Linux with Debian's g++-s390x-linux-gnu, run under qemu-s390x.
set(GAUGELENS_CROSS_PROCESSOR s390x)
set(GAUGELENS_CROSS_TRIPLE s390x-linux-gnu)
set(GAUGELENS_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
