# marlinde_lazy_forwarders(<out var> <eager program> <soname stems...>): the
# source of the forwarders through which a program loads the libraries whose
# sonames begin with the stems when it first calls into them, written from the
# imports of its twin linked as usual (lazy_forwarders.cmake). Link the
# program with it, marlinde_lazy_libraries, its own marlinde_lazy_unavailable
# and --as-needed.
function(marlinde_lazy_forwarders out eager)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/lazy_forwarders.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DPROGRAM=$<TARGET_FILE:${eager}> "-DLIBRARIES=${ARGN}"
            -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF} -DOUTPUT=${output}
            -P "${PROJECT_SOURCE_DIR}/cmake/lazy_forwarders.cmake"
    DEPENDS ${eager} "${PROJECT_SOURCE_DIR}/cmake/lazy_forwarders.cmake"
    COMMENT "Writing the forwarders of the libraries ${eager} loads at start"
    VERBATIM)
  set(${out} "${output}" PARENT_SCOPE)
endfunction()
