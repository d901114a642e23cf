# SPDX-License-Identifier: MIT
# Run by the install (and by cpack's): the texts that name installed paths,
# written for the prefix they are installed under (/usr/local by default,
# /usr in the package), then installed: the manual compressed as Debian
# keeps it, VELK.DOC and the README beside the licence.
#   velk_source, velk_binary, velk_mandir, velk_docdir: set by the install
set(out "${velk_binary}/installed-texts")
file(MAKE_DIRECTORY "${out}")
# The manuals' examples and FILES name each installed path.
foreach(manual doc/velk.1 velk-print/velk-print.1)
  get_filename_component(name "${manual}" NAME)
  file(READ "${velk_source}/${manual}" text)
  string(REPLACE "/usr/local/" "${CMAKE_INSTALL_PREFIX}/" text "${text}")
  file(WRITE "${out}/${name}" "${text}")
  execute_process(COMMAND gzip -9nf "${out}/${name}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${out}/${name} failed")
  endif()
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${velk_mandir}/man1" TYPE FILE FILES "${out}/${name}.gz")
endforeach()
# The recipes of VELK.DOC and the README name the prologues' folder.
foreach(name VELK.DOC README.md)
  file(READ "${velk_source}/${name}" text)
  string(REPLACE "/usr/local/share/velk/" "${CMAKE_INSTALL_PREFIX}/share/velk/" text "${text}")
  file(WRITE "${out}/${name}" "${text}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${velk_docdir}" TYPE FILE FILES "${out}/${name}")
endforeach()
