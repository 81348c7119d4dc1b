# Project-wide warning and sanitizer flags, applied per target. Dead code
# fails the build where the compiler can tell: a function defined without a
# declaration before it (one that only its own file could call belongs in its
# anonymous namespace, where an unused one is reported), and constants and
# macros of a source file that nothing uses.
function(marlinde_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wmissing-declarations -Wunused-const-variable=1
                                           -Wunused-macros -Wno-attributes=webshell::command)
  if(MARLINDE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(MARLINDE_SANITIZE)
    # No vptr check: WebKit's JavaScriptCore calls the standard library's
    # inline shared_ptr code, which the dynamic linker binds to the program's
    # instrumented copy, and that copy cannot check objects JSC made.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    # Programs are linked position-dependent: the sanitizers' metadata holds
    # about three million pointers, and relocating them cost every process of
    # a position-independent program half a second of processor time at start
    # (the suites start thousands of them).
    target_link_options(${target} PRIVATE $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  endif()
endfunction()

# The long-running programs link the process-wide allocator, always outside a
# sanitizer build (the top-level CMakeLists.txt requires it there).
function(marlinde_link_allocator target)
  if(NOT MARLINDE_SANITIZE)
    target_link_libraries(${target} PRIVATE mimalloc)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/allocator/allocator_settings.cpp")
  endif()
endfunction()
