# dpkg gives every file it installs its package's own time, older than what a tree built, so after an
# update ninja sees no header changed: objects stay built against the old headers, and clang refuses
# every precompiled header made from them. A tree whose installed packages changed since its last
# configure compiles everything again; the compiler cache serves what did not change.
set(PELORIN_PACKAGES_STATUS /var/lib/dpkg/status CACHE FILEPATH "The package manager's list of installed packages")

function(_pelorin_recompile_after_package_update)
  if(NOT EXISTS "${PELORIN_PACKAGES_STATUS}" OR IS_DIRECTORY "${PELORIN_PACKAGES_STATUS}")
    return()
  endif()
  file(SHA256 "${PELORIN_PACKAGES_STATUS}" fingerprint)
  if(NOT DEFINED CACHE{PELORIN_PACKAGES_FINGERPRINT})
    # A new tree has compiled nothing yet.
  elseif(NOT fingerprint STREQUAL "$CACHE{PELORIN_PACKAGES_FINGERPRINT}")
    # Objects (a unity batch's among them) and precompiled headers, clang's and gcc's; the rest
    # ninja remakes from these.
    file(GLOB_RECURSE compiled LIST_DIRECTORIES false
      "${CMAKE_BINARY_DIR}/*.o" "${CMAKE_BINARY_DIR}/*.pch" "${CMAKE_BINARY_DIR}/*.gch")
    message(STATUS
      "The installed packages changed since this tree was built; what was compiled in it is compiled again")
    if(compiled)
      file(REMOVE ${compiled})
    endif()
    # file(REMOVE) passes over a file it cannot remove; one left so would be kept as built, and the
    # fingerprint would hide it from every later configure.
    foreach(path IN LISTS compiled)
      if(EXISTS "${path}" OR IS_SYMLINK "${path}")
        message(FATAL_ERROR "Could not remove ${path}, which was compiled against the packages installed before; "
                            "remove it and configure again")
      endif()
    endforeach()
  endif()
  set(PELORIN_PACKAGES_FINGERPRINT "${fingerprint}" CACHE INTERNAL
      "SHA-256 of the installed packages' list this tree was built with")
endfunction()

_pelorin_recompile_after_package_update()
