# The package for opkg on the box. `cmake --build BUILD --target package`
# makes crid-tools_VERSION_ARCH.ipk with CPack's DEB generator: an ar
# archive of debian-binary, control.tar.gz and data.tar.gz, gzip
# throughout, as older opkg versions install nothing from xz. It holds the
# stripped program and its link in /usr/bin and the manual pages in
# /usr/share/man/man1. Its Installed-Size is the installed tree's own
# (ipk_installed_size.cmake).

# The feed architecture: the name the box's package feeds use for the
# target, by its processor and byte order.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" crid_processor)
if(crid_processor MATCHES "^mips")
  if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
    set(crid_feed_arch mips32)
  else()
    set(crid_feed_arch mips32el)
  endif()
elseif(crid_processor MATCHES "^(aarch64|arm64)")
  set(crid_feed_arch aarch64)
elseif(crid_processor MATCHES "^arm")
  set(crid_feed_arch cortexa15hf-neon-vfpv4)
elseif(crid_processor MATCHES "^(ppc|powerpc)")
  set(crid_feed_arch ppc405)
else()
  set(crid_feed_arch ${crid_processor})
endif()
set(CRID_FEED_ARCH ${crid_feed_arch} CACHE STRING
    "opkg feed architecture of the package (mips32el, mips32, ppc405, cortexa15hf-neon-vfpv4, armv7ahf-neon, armv5te, aarch64)")
set(CRID_LICENSE CLOSED CACHE STRING "License field of the package")
set(CRID_MAINTAINER "crid tools maintainers" CACHE STRING "Maintainer field of the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME crid-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME crid-tools_${PROJECT_VERSION}_${CRID_FEED_ARCH}.ipk)
set(CPACK_DEBIAN_PACKAGE_NAME crid-tools)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CRID_FEED_ARCH})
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
# made again with the size it really takes.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/ipk_installed_size.cmake)
include(CPack)
