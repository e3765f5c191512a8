# SPDX-License-Identifier: MIT
# Fails if the module's own code keeps writable state: every writable data
# symbol (initialised or not, function-local statics and their guards
# included) that the module's object files define is listed, and there must
# be none.  Instances share nothing.
#   cmake -DNM=... -DOBJECTS=a.o;b.o;... -P check_module_state.cmake
set(found "")
foreach(object ${OBJECTS})
  execute_process(COMMAND ${NM} ${object} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  foreach(line ${lines})
    # Writable data: b/B (zero-filled), d/D (initialised), C (common), u
    # (unique, for statics of inline functions), v/V (weak objects).
    if(line MATCHES "^[0-9a-fA-F]* *[bBdDCuvV] +([^ ]+)$")
      set(name ${CMAKE_MATCH_1})
      if(name MATCHES "^\\.")  # a section's own symbol (.bss, .data)
        continue()
      endif()
      get_filename_component(file ${object} NAME)
      list(APPEND found "${file}: ${name}")
    endif()
  endforeach()
endforeach()
list(LENGTH OBJECTS count)
if(count EQUAL 0)
  message(FATAL_ERROR "no object files given")
endif()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "module-wide writable state:\n  ${text}")
endif()
message(STATUS "${count} object files: no writable state")
