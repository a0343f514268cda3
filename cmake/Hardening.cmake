# Toolchain-dependent code generation and link flags: hardening, the build ID
# and how a static executable is linked. Included from the top-level
# CMakeLists.txt before any target is defined, so the directory-wide options
# below reach every target.
#
# Each flag is probed first: GNU ld, gold, lld and mold know -z relro/now and
# --build-id, other linkers (Apple's ld64, for one) do not, and -fcf-protection
# exists for x86 only. A flag the toolchain lacks is left out, never turned
# into a failed build.

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(GAUGELENS_HARDENING
       "Build with the hardening flags of a distribution package (stack protector, fortified \
libc calls, full RELRO, PIE, control-flow protection)" ON)

# The build ID names the exact binary for debuggers and crash reports; as a
# SHA-1 of the linked contents it is reproducible.
check_linker_flag(CXX "LINKER:--build-id=sha1" GAUGELENS_HAVE_BUILD_ID)
if(GAUGELENS_HAVE_BUILD_ID)
  add_link_options("LINKER:--build-id=sha1")
endif()

# PIE lets the loader place the program at a random address. The static
# libraries that go into the executables are compiled as PIE code as well:
# CMake's own POSITION_INDEPENDENT_CODE would compile them with -fPIC, and GCC
# then assumes any exported function may be interposed and stops inlining it.
check_pie_supported(OUTPUT_VARIABLE gaugelens_pie_output LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  add_compile_options(
    "$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,EXECUTABLE;STATIC_LIBRARY;OBJECT_LIBRARY>:${CMAKE_CXX_COMPILE_OPTIONS_PIE}>")
  add_link_options(
    "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CXX_LINK_OPTIONS_PIE}>")
endif()

# The sanitizer and fuzzing builds bring their own instrumentation; fortified
# libc calls in particular bypass AddressSanitizer's interceptors.
if(GAUGELENS_HARDENING AND NOT GAUGELENS_SANITIZE AND NOT GAUGELENS_FUZZ)
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "GAUGELENS_HAVE${flag}" have_flag)
    check_cxx_compiler_flag(${flag} ${have_flag})
    if(${have_flag})
      add_compile_options(${flag})
    endif()
  endforeach()

  # glibc checks buffer sizes in the string and I/O calls it can see them
  # for, and only when optimising (at -O0 it warns, which -Werror turns into
  # an error). Level 3 falls back to 2 where the compiler lacks
  # __builtin_dynamic_object_size. The -U keeps a level that the compiler or
  # CXXFLAGS already define from being reported as a redefinition.
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")

  # Full RELRO: relocations are resolved at start-up and their table made
  # read-only before main runs.
  check_linker_flag(CXX "LINKER:-z,relro,-z,now" GAUGELENS_HAVE_BIND_NOW)
  if(GAUGELENS_HAVE_BIND_NOW)
    add_link_options("LINKER:-z,relro,-z,now")
  endif()
endif()

# A static executable keeps address randomisation when it is a static PIE,
# which needs a C library with a self-relocating start file (glibc 2.27 and
# later). Elsewhere it is linked as a plain static executable.
if(GAUGELENS_STATIC)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  check_linker_flag(CXX -static-pie GAUGELENS_HAVE_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT GAUGELENS_HAVE_STATIC_PIE OR NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(STATUS "The toolchain cannot link a static PIE; gaugelens is linked with -static")
  elseif(" ${CMAKE_EXE_LINKER_FLAGS} " MATCHES " -static ")
    # A -static anywhere on the link line wins over -static-pie: the compiler
    # driver then starts the program with the start file of a plain static
    # one, which never relocates it, and it crashes at once. The cross
    # toolchains link every program with -static; every program but the
    # static PIEs keeps it.
    string(REGEX REPLACE "(^| )-static( |$)" " " CMAKE_EXE_LINKER_FLAGS
                         "${CMAKE_EXE_LINKER_FLAGS}")
    add_link_options(
      "$<$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<NOT:$<BOOL:$<TARGET_PROPERTY:GAUGELENS_STATIC_PIE>>>>:-static>")
  endif()
endif()

# gaugelens_link_statically(TARGET): links the executable TARGET without any
# shared library.
function(gaugelens_link_statically target)
  if(GAUGELENS_HAVE_STATIC_PIE AND CMAKE_CXX_LINK_PIE_SUPPORTED)
    # CMake puts its own -pie after the target's link options, and of -pie
    # and -static-pie the compiler driver obeys the last; link libraries come
    # after both, so -static-pie goes there.
    target_link_libraries(${target} PRIVATE -static-pie)
    set_target_properties(${target} PROPERTIES GAUGELENS_STATIC_PIE ON)
  else()
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
