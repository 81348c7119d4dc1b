# Embeds a built web UI folder into a target: a generated source holds every
# file of the folder, zstd-compressed, in the table that
# src/desktop_shell/embedded_ui looks paths up in. The table is regenerated
# whenever the web build's stamp changes.
function(marlinde_embed_web target)
  cmake_parse_arguments(ARG "" "DIST_DIR;DIST_STAMP;DIST_TARGET" "" ${ARGN})
  if(NOT ARG_DIST_DIR OR NOT ARG_DIST_STAMP OR NOT ARG_DIST_TARGET)
    message(FATAL_ERROR "marlinde_embed_web(${target}): DIST_DIR, DIST_STAMP and DIST_TARGET are required")
  endif()
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_files.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND marlinde_embed_web_generator "${ARG_DIST_DIR}" "${generated}"
    DEPENDS marlinde_embed_web_generator "${ARG_DIST_STAMP}"
    COMMENT "Embedding the web UI into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}")
  # The stamp is made in another directory: order the web build first.
  add_dependencies(${target} ${ARG_DIST_TARGET})
endfunction()
