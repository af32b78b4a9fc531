# Run by CPack after it has made the .ipk: sets its Installed-Size field to
# what the package really puts on the box, and makes the package once more
# for each other feed architecture (CPACK_CRID_FEED_ARCHS, the first
# CPack's own). CPack counts the target of the crid-export link as a
# second copy of the program, and opkg refuses an install when the field
# says more than the flash has free.
#
# The size follows Debian's rule: each regular file and each symbolic link
# (its target's name) in KiB, rounded up, summed. The package is made again
# in the same form: an ar archive of debian-binary, control.tar.gz and
# data.tar.gz in that order, with CPack's member headers; only
# control.tar.gz is new, and data.tar.gz is kept byte for byte.
#
# Run by itself, it prints the installed size of an unpacked tree:
#
#   cmake -DCRID_INSTALLED_TREE=DIR -P cmake/ipk_installed_size.cmake

# The installed size of the tree at `dir` in KiB, into `out`.
function(crid_installed_kib dir out)
  set(kib 0)
  file(GLOB_RECURSE entries LIST_DIRECTORIES false "${dir}/*")
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${entry}")
      file(READ_SYMLINK "${entry}" target)
      string(LENGTH "${target}" bytes)
    else()
      file(SIZE "${entry}" bytes)
    endif()
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
  endforeach()
  set(${out} ${kib} PARENT_SCOPE)
endfunction()

if(DEFINED CRID_INSTALLED_TREE)
  if(NOT IS_DIRECTORY "${CRID_INSTALLED_TREE}")
    message(FATAL_ERROR "${CRID_INSTALLED_TREE}: not a folder")
  endif()
  crid_installed_kib("${CRID_INSTALLED_TREE}" kib)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${kib}")
  return()
endif()

# Writes the package `ipk` from the members in `work` (debian-binary,
# control.tar.gz, data.tar.gz): "!<arch>\n", then for each member a 60-byte
# header (name 16, mtime 12, uid 6, gid 6, mode 8, size 10, "`\n") and its
# bytes, padded to an even length with a line feed.
function(crid_write_ipk work ipk)
  string(TIMESTAMP now "%s" UTC)
  set(pieces "${work}/magic")
  file(WRITE "${work}/magic" "!<arch>\n")
  foreach(member debian-binary control.tar.gz data.tar.gz)
    file(SIZE "${work}/${member}" size)
    set(header "")
    foreach(field_width IN ITEMS "${member}:16" "${now}:12" "0:6" "0:6" "100644:8" "${size}:10")
      string(REGEX MATCH "^(.*):([0-9]+)$" _ "${field_width}")
      set(field "${CMAKE_MATCH_1}")
      string(LENGTH "${field}" length)
      math(EXPR blanks "${CMAKE_MATCH_2} - ${length}")
      string(REPEAT " " ${blanks} padding)
      string(APPEND header "${field}${padding}")
    endforeach()
    file(WRITE "${work}/${member}.header" "${header}`\n")
    list(APPEND pieces "${work}/${member}.header" "${work}/${member}")
    math(EXPR odd "${size} % 2")
    if(odd)
      file(WRITE "${work}/${member}.pad" "\n")
      list(APPEND pieces "${work}/${member}.pad")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${pieces}
                  OUTPUT_FILE "${ipk}.new" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ipk}: cannot write the package")
  endif()
  file(RENAME "${ipk}.new" "${ipk}")
endfunction()

# Writes control.tar.gz in `work` from the control folder, its control
# file's Architecture set to `arch`.
function(crid_write_control work control arch)
  string(REGEX REPLACE "(^|\n)Architecture: [^\n]*" "\\1Architecture: ${arch}" control "${control}")
  file(WRITE "${work}/control/control" "${control}")
  file(REMOVE "${work}/control.tar.gz")
  file(GLOB control_files RELATIVE "${work}/control" "${work}/control/*")
  list(TRANSFORM control_files PREPEND "./")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ../control.tar.gz --format=gnutar
                          ${control_files}
                  WORKING_DIRECTORY "${work}/control" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${work}: cannot make control.tar.gz")
  endif()
endfunction()

foreach(ipk IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ipk MATCHES "\\.ipk$")
    continue()
  endif()
  set(work "${ipk}.parts")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/control" "${work}/data")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ipk}"
                  WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed)
  foreach(part control data)
    if(NOT failed)
      execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf "../${part}.tar.gz"
                      WORKING_DIRECTORY "${work}/${part}" RESULT_VARIABLE failed)
    endif()
  endforeach()
  if(failed)
    message(FATAL_ERROR "${ipk}: cannot take the package apart")
  endif()

  crid_installed_kib("${work}/data" kib)
  file(READ "${work}/control/control" control)
  string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
  string(REGEX MATCH "(^|\n)Architecture: ([^\n]*)" _ "${control}")
  set(first "${CMAKE_MATCH_2}")
  set(archs ${CPACK_CRID_FEED_ARCHS})
  if(NOT archs)
    set(archs "${first}")
  endif()
  # CPack puts its own package in CPACK_PACKAGE_DIRECTORY after this
  # script; the others go there now.
  get_filename_component(name "${ipk}" NAME)
  string(LENGTH "${name}" length)
  string(LENGTH "_${first}.ipk" suffix)
  math(EXPR length "${length} - ${suffix}")
  string(SUBSTRING "${name}" 0 ${length} stem)
  if(NOT "${stem}_${first}.ipk" STREQUAL "${name}")
    message(FATAL_ERROR "${ipk}: not named for its architecture ${first}")
  endif()
  foreach(arch IN LISTS archs)
    set(out "${CPACK_PACKAGE_DIRECTORY}/${stem}_${arch}.ipk")
    if(arch STREQUAL first)
      set(out "${ipk}")
    endif()
    crid_write_control("${work}" "${control}" "${arch}")
    crid_write_ipk("${work}" "${out}")
    message(STATUS "${stem}_${arch}.ipk: Installed-Size: ${kib}")
  endforeach()
  file(REMOVE_RECURSE "${work}")
endforeach()
