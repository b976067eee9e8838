# Hardening of the programs and of the library's objects (the test suites
# link those same objects): the program parses files from anywhere.
# vidrask_harden(TARGET...) gives each target the flags below. What the
# built program carries is checked by tests/release/check_hardening.sh and,
# for the .exe, by tests/windows/check_zip.sh.
#
# Linux (gcc or clang):
#   -fPIE / -pie                        a program loaded at a random address
#   -fstack-protector-strong            a canary in each function with a
#                                       local array or a local's address
#   -fstack-clash-protection            the stack grown a page at a time,
#                                       never past its guard page
#   -D_FORTIFY_SOURCE=3                 checked libc calls (__*_chk); 2 where
#                                       the compiler has no
#                                       __builtin_dynamic_object_size;
#                                       optimised builds only: glibc
#                                       checks nothing without -O
#   -Wl,-z,relro -Wl,-z,now             relocations resolved at start and
#                                       their table read-only (BIND_NOW)
# The sanitizer builds leave _FORTIFY_SOURCE out: the sanitizers check the
# plain libc calls, and the checked ones would go around them.
#
# Windows (MinGW-w64): the .exe is marked for ASLR at any address
# (--dynamicbase, --high-entropy-va) and for a stack and heap that cannot be
# run (--nxcompat).
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

if(WIN32)
  set(vidrask_hardening_compile "")
  set(vidrask_hardening_link -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
else()
  check_pie_supported(LANGUAGES CXX)
  set(vidrask_hardening_compile -fstack-protector-strong -fstack-clash-protection)
  set(vidrask_hardening_link -Wl,-z,relro -Wl,-z,now)
  if(NOT VIDRASK_SANITIZE AND NOT VIDRASK_TSAN)
    check_cxx_source_compiles(
      "int main() { char b[4]; return static_cast<int>(__builtin_dynamic_object_size(b, 0)); }"
      VIDRASK_HAVE_DYNAMIC_OBJECT_SIZE)
    if(VIDRASK_HAVE_DYNAMIC_OBJECT_SIZE)
      set(vidrask_fortify_level 3)
    else()
      set(vidrask_fortify_level 2)
    endif()
    # -U first: a compiler that defines _FORTIFY_SOURCE of its own would
    # otherwise warn of the redefinition.
    set(vidrask_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
    list(APPEND vidrask_hardening_compile
      $<${vidrask_optimised}:-U_FORTIFY_SOURCE>
      $<${vidrask_optimised}:-D_FORTIFY_SOURCE=${vidrask_fortify_level}>)
  endif()
endif()

function(vidrask_harden)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${vidrask_hardening_compile})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
      target_link_options(${target} PRIVATE ${vidrask_hardening_link})
    endif()
  endforeach()
endfunction()
