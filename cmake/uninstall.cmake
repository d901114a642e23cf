# SPDX-License-Identifier: MIT
# The undo of an install: cmake --build build --target uninstall (as root
# where the install was).  Removes every file the install wrote, as its
# own list of them (velk_install_manifest.txt: cmake's install_manifest.txt
# is rewritten by cpack's install into its own folder), then each folder the
# install made where it is empty.
if(NOT EXISTS "${BUILD}/velk_install_manifest.txt")
  message(FATAL_ERROR "no ${BUILD}/velk_install_manifest.txt: nothing was installed from this build")
endif()
file(STRINGS "${BUILD}/velk_install_manifest.txt" files)
list(REMOVE_DUPLICATES files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
if(EXISTS "${BUILD}/install_folders.txt")
  file(STRINGS "${BUILD}/install_folders.txt" folders)
  list(REMOVE_DUPLICATES folders)
  foreach(pass RANGE 8)  # a folder empties once those in it are gone
    foreach(folder IN LISTS folders)
      file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
      if(IS_DIRECTORY "${folder}" AND NOT left)
        message(STATUS "Removing ${folder}/")
        file(REMOVE_RECURSE "${folder}")
      endif()
    endforeach()
  endforeach()
  file(REMOVE "${BUILD}/install_folders.txt")
endif()
file(REMOVE "${BUILD}/velk_install_manifest.txt")
# (cmake's own list, root's after a root install: nothing of it is left)
file(REMOVE "${BUILD}/install_manifest.txt")
