# Compile and link flags of the program: hardening for release builds and the
# flags of the environment after it.
#
# The environment's CPPFLAGS, CXXFLAGS and LDFLAGS (as dpkg-buildflags exports
# them) are taken at the first configure into cache variables and added after
# the project's own flags, so that they win; CMake itself would put CXXFLAGS
# and LDFLAGS before the project's flags and leave out CPPFLAGS. Included
# before project(), which would read CXXFLAGS and LDFLAGS otherwise.
foreach(name CPPFLAGS CXXFLAGS LDFLAGS)
  set(KALDO_${name} "$ENV{${name}}" CACHE STRING "${name} added after the project's flags")
  set(ENV{${name}} "")
endforeach()

# Called after project(): adds the hardening flags to release builds and the
# environment's flags to every build.
macro(kaldo_build_flags)
  option(KALDO_HARDEN "Harden the build: stack protector, fortify, stack clash and control-flow protection, RELRO, PIE" ON)
  if(KALDO_HARDEN AND NOT kaldo_sanitized)
    include(CheckCXXCompilerFlag)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fstack-protector-strong)
    foreach(flag -fstack-clash-protection -fcf-protection)
      string(MAKE_C_IDENTIFIER "have${flag}" have)
      check_cxx_compiler_flag(${flag} ${have})
      if(${have})
        add_compile_options(${flag})
      endif()
    endforeach()
    # Fortify needs optimisation, so a debug build goes without it; GCC
    # before 12 knows only level 2. A definition the compiler makes itself
    # is taken back first, so that this one warns about nothing.
    set(fortify 3)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 12)
      set(fortify 2)
    endif()
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify}>")
    add_link_options(-Wl,-z,relro,-z,now)
  endif()
  # Each as one SHELL: group, so that CMake keeps them whole and in their
  # order instead of dropping the flags it has seen before; a definition of
  # _FORTIFY_SOURCE in them replaces the project's.
  string(STRIP "${KALDO_CPPFLAGS} ${KALDO_CXXFLAGS}" env_compile_flags)
  if(env_compile_flags MATCHES "-D_FORTIFY_SOURCE")
    string(PREPEND env_compile_flags "-U_FORTIFY_SOURCE ")
  endif()
  if(env_compile_flags)
    add_compile_options("SHELL:${env_compile_flags}")
  endif()
  string(STRIP "${KALDO_LDFLAGS}" env_link_flags)
  if(env_link_flags)
    add_link_options("SHELL:${env_link_flags}")
  endif()
endmacro()
