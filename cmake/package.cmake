# The packages for opkg on the box. `cmake --build BUILD --target package`
# makes crid-tools_VERSION_ARCH.ipk for each feed architecture with
# CPack's DEB generator: an ar archive of debian-binary, control.tar.gz and
# data.tar.gz, gzip throughout, as older opkg versions install nothing from xz. It holds the
# stripped program and its link in /usr/bin and the manual pages in
# /usr/share/man/man1. Its Installed-Size is the installed tree's own
# (ipk_installed_size.cmake).

# The feed architectures: the OpenEmbedded package architectures of the
# box images that the target's one static program runs on, by its
# processor and byte order; one package is made for each, the first is the
# family's most common. opkg installs a package only where its
# Architecture is one of the box's configured ones.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" crid_processor)
if(crid_processor MATCHES "^mips")
  if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
    set(crid_feed_archs mips32 mips32-nf mips32r2)
  else()
    set(crid_feed_archs mips32el mips32el-nf mips32r2el)
  endif()
elseif(crid_processor MATCHES "^(aarch64|arm64)")
  set(crid_feed_archs aarch64 cortexa53)
elseif(crid_processor MATCHES "^arm")
  set(crid_feed_archs cortexa15hf-neon-vfpv4 cortexa9hf-neon armv7ahf-neon armv7a-neon armv7a
      armv6 armv5te)
elseif(crid_processor MATCHES "^(ppc|powerpc)")
  set(crid_feed_archs ppc405)
else()
  set(crid_feed_archs ${crid_processor})
endif()
set(CRID_FEED_ARCH "${crid_feed_archs}" CACHE STRING
    "opkg feed architectures to package for, one package each (by default every one the program serves)")
list(GET CRID_FEED_ARCH 0 crid_feed_arch)
set(CRID_LICENSE CLOSED CACHE STRING "License field of the package")
set(CRID_MAINTAINER "crid tools maintainers" CACHE STRING "Maintainer field of the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME crid-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME crid-tools_${PROJECT_VERSION}_${crid_feed_arch}.ipk)
set(CPACK_DEBIAN_PACKAGE_NAME crid-tools)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${crid_feed_arch})
# The others, made from the first (ipk_installed_size.cmake).
set(CPACK_CRID_FEED_ARCHS ${CRID_FEED_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CRID_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Reports and exports of the box's recording files
crid-report prints the German report of a recording's crid file;
crid-export writes it as bash variable assignments.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The generator knows no License field; the control file is written field
# by field, one line each, so the line goes after the Source field's value.
set(CPACK_DEBIAN_PACKAGE_SOURCE "crid-tools\nLicense: ${CRID_LICENSE}")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# CPack's Installed-Size counts the link's target twice; the package is
# made again with the size it really takes, and once for each other feed
# architecture.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ipk_installed_size.cmake)
include(CPack)
