# SPDX-License-Identifier: MIT
# Fails if a binary's run path has an empty entry, which the loader takes
# for the working directory: run there, the binary would load a library of
# that name from whatever directory it is run in.  Each binary must have a
# run path (the libraries beside it are found through it).
#   cmake "-DFILES=a;b;..." -P check_run_paths.cmake
list(LENGTH FILES count)
if(count EQUAL 0)
  message(FATAL_ERROR "no binaries given")
endif()
set(bad "")
foreach(file ${FILES})
  # Read as a list: the entries between ':' become those between ';'.
  file(READ_ELF ${file} RUNPATH runpath RPATH rpath)
  set(path "${runpath}${rpath}")
  if(path STREQUAL "")
    list(APPEND bad "${file}: no run path")
  elseif(path MATCHES "(^|;)(;|$)")
    string(REPLACE ";" ":" shown "${path}")
    list(APPEND bad "${file}: ${shown}")
  endif()
endforeach()
if(bad)
  string(REPLACE ";" "\n  " bad "${bad}")
  message(FATAL_ERROR "run paths with an empty entry (the working directory):\n  ${bad}")
endif()
message(STATUS "${count} binaries, no empty run path entry")
