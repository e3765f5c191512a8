# Fails if the module's own code keeps writable state beside its module
# handle: every writable data symbol (initialised or not, function-local
# statics and their guards included) that the module's object files define
# is listed, and only the handle may be there.  Instances share nothing else.
#   cmake -DNM=... -DOBJECTS=a.o;b.o;... -P check_module_state.cmake
set(allowed "moduleHandle")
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
      if(NOT name MATCHES "${allowed}")
        get_filename_component(file ${object} NAME)
        list(APPEND found "${file}: ${name}")
      endif()
    endif()
  endforeach()
endforeach()
list(LENGTH OBJECTS count)
if(count EQUAL 0)
  message(FATAL_ERROR "no object files given")
endif()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "module-wide writable state beside the module handle:\n  ${text}")
endif()
message(STATUS "${count} object files: no writable state but the module handle")
