# What `cmake --install` puts where: the program, its manual page, the
# library with its public header and a pkg-config file.
include(GNUInstallDirs)

install(TARGETS korb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(frontend/korb.1.in ${PROJECT_BINARY_DIR}/korb.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/korb.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The one public header: the C interface.
install(FILES include/korb/korb.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korb)
install(TARGETS korb_lib ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The shared library is the static one linked whole, so both hold the same
# code; the program and the tests keep using the static one. It exports the
# C interface alone: the compiler hides the library's own functions, and the
# version script also keeps the C++ library's inline functions and template
# instances, which the library's code holds copies of, out of its symbols.
if(BUILD_SHARED_LIBS)
  if(CMAKE_VERSION VERSION_LESS 3.24)
    message(FATAL_ERROR "A shared libkorb needs CMake 3.24 or newer")
  endif()
  set_target_properties(korb_lib PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # A target needs a source of its own; this one is empty.
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/korb_shared.cpp CONTENT "// libkorb.so: libkorb.a linked whole\n")
  add_library(korb_shared SHARED ${PROJECT_BINARY_DIR}/korb_shared.cpp)
  target_link_libraries(korb_shared PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,korb_lib>")
  set(KORB_EXPORTS ${PROJECT_SOURCE_DIR}/cmake/korb_exports.map)
  target_link_options(korb_shared PRIVATE "LINKER:--version-script=${KORB_EXPORTS}" "LINKER:--no-undefined")
  set_target_properties(korb_shared PROPERTIES
    OUTPUT_NAME korb
    VERSION ${KORB_ABI_VERSION}
    SOVERSION ${KORB_SOVERSION}
    LINK_DEPENDS ${KORB_EXPORTS})
  install(TARGETS korb_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# What a program that links libkorb statically needs besides it, from the
# library's own link items: pkg-config modules found with
# pkg_check_modules(... IMPORTED_TARGET ...) become Requires.private, plain
# libraries and flags Libs.private.
function(korb_static_dependencies target requires_out libs_out)
  get_target_property(items ${target} LINK_LIBRARIES)
  set(requires "")
  set(libs "")
  foreach(item IN LISTS items)
    if(item MATCHES "^PkgConfig::(.+)$")
      set(module_variable "${CMAKE_MATCH_1}_MODULE_NAME")
      if(NOT DEFINED ${module_variable})
        message(FATAL_ERROR "korb.pc: ${item} does not name a single pkg-config module")
      endif()
      # Modules that every program linked with the static library needs are
      # named in Requires (KORB_PC_PUBLIC_MODULES), the others only for --static.
      if(NOT "${${module_variable}}" IN_LIST KORB_PC_PUBLIC_MODULES)
        list(APPEND requires "${${module_variable}}")
      endif()
    elseif(TARGET "${item}" OR item MATCHES "\\$<")
      message(FATAL_ERROR "korb.pc: cannot describe the link item ${item} of ${target}")
    elseif(item MATCHES "^-" OR IS_ABSOLUTE "${item}")
      list(APPEND libs "${item}")
    else()
      list(APPEND libs "-l${item}")
    endif()
  endforeach()
  # The library is C++: a C program linking it statically needs the C++
  # run-time library as well.
  foreach(runtime IN ITEMS stdc++ c++)
    if(runtime IN_LIST CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
      list(APPEND libs "-l${runtime}")
      break()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES requires)
  list(JOIN requires ", " requires)
  list(JOIN libs " " libs)
  set(${requires_out} "${requires}" PARENT_SCOPE)
  set(${libs_out} "${libs}" PARENT_SCOPE)
endfunction()

# The file names the prefix given to `cmake --install --prefix`, so it gets
# its last touch at install time. Deferred to the end of the configuration,
# so that every link item of the library is known by then.
function(korb_install_pkg_config)
  korb_static_dependencies(korb_lib KORB_PC_REQUIRES_PRIVATE KORB_PC_LIBS_PRIVATE)
  list(JOIN KORB_PC_PUBLIC_MODULES ", " KORB_PC_REQUIRES)
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(KORB_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(KORB_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  set(KORB_PC_PREFIX "@KORB_INSTALL_PREFIX@")
  set(staged "${PROJECT_BINARY_DIR}/pkgconfig/korb.pc.staged")
  configure_file(encoder/korb.pc.in "${staged}" @ONLY)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(installed "${CMAKE_INSTALL_LIBDIR}/pkgconfig/korb.pc")
  else()
    set(installed "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/korb.pc")
  endif()
  # Written straight into its place, so that installs into several prefixes
  # at once do not share a file; recorded like every installed file.
  install(CODE "
    set(KORB_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}${installed}\")
    configure_file(\"${staged}\" \"\$ENV{DESTDIR}${installed}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"${installed}\")
  ")
endfunction()
cmake_language(DEFER CALL korb_install_pkg_config)
