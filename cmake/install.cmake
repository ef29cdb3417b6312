# What `cmake --install` puts in place, and the Debian package cpack makes of
# it. The program is installed as tavmake, so it never shadows the host's
# make; the make_alias component adds `make` (and its manual page) as links
# to it, part of the default install only with TAV_INSTALL_AS_MAKE.
install(PROGRAMS $<TARGET_FILE:make> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME tavmake)
install(PROGRAMS $<TARGET_FILE:command_com> DESTINATION ${TAV_BUNDLED_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/tavmake.1 ${CMAKE_SOURCE_DIR}/man/command.com.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavmake)

set(alias_links ${CMAKE_BINARY_DIR}/alias)
file(MAKE_DIRECTORY ${alias_links})
file(CREATE_LINK tavmake ${alias_links}/make SYMBOLIC)
file(CREATE_LINK tavmake.1 ${alias_links}/make.1 SYMBOLIC)
if(TAV_INSTALL_AS_MAKE)
  set(alias_scope "")
else()
  set(alias_scope EXCLUDE_FROM_ALL)
endif()
install(FILES ${alias_links}/make DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT make_alias
        ${alias_scope})
install(FILES ${alias_links}/make.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT make_alias ${alias_scope})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavmake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TAV Make maintainers <tavmake@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make utility with a DOS-style command layer")
set(CPACK_PACKAGE_DESCRIPTION
    "TAV Make reads makefiles, decides from modification times what is out of date and runs the commands that bring it up to date. It comes with its own command.com for makefiles written for DOS.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
if(TAV_INSTALL_AS_MAKE)
  # /usr/bin/make belongs to the host's make package.
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS make)
  set(CPACK_DEBIAN_PACKAGE_PROVIDES make)
endif()
include(CPack)
