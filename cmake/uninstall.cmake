# SPDX-License-Identifier: MIT
# The undo of an install: cmake --build build --target uninstall (as root
# where the install was).  Removes every file the install wrote, as its
# manifest lists them, then each folder the install made where it is empty.
if(NOT EXISTS "${BUILD}/install_manifest.txt")
  message(FATAL_ERROR "no ${BUILD}/install_manifest.txt: nothing was installed from this build")
endif()
file(STRINGS "${BUILD}/install_manifest.txt" files)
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
