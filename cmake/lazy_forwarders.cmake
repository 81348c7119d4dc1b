# Writes the forwarders through which a program loads some of its shared
# libraries when it first calls into them rather than at start:
#   cmake -DPROGRAM=<the program linked as usual> -DLIBRARIES=<soname stems>
#         -DNM=<nm> -DREADELF=<readelf> -DOUTPUT=<source.cpp> -P lazy_forwarders.cmake
# Every function that PROGRAM imports from a library whose soname begins with
# one of the stems ("libcurl.so." ...) gets a forwarder of that name: a jump
# through a slot that first holds a stub, which has the function looked up
# (marlinde_lazy_bind, src/lazy_libraries/), stores its address in the slot
# and jumps on with the caller's registers untouched, so any signature,
# variadic ones included, passes through. Linked into the program with
# --as-needed, the forwarders keep those libraries out of its start-up list.
# The table of names also lets a feature look up all of a library's functions
# before it calls one (load_lazy_library). x86-64 only.
foreach(required PROGRAM LIBRARIES NM READELF OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "lazy_forwarders.cmake: -D${required}=... is required")
  endif()
endforeach()

function(run_tool out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lazy_forwarders.cmake: ${ARGN} failed: ${problem}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The program's direct dependencies and where the loader finds them.
run_tool(dynamic "${READELF}" -d "${PROGRAM}")
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
run_tool(loaded "${CMAKE_COMMAND}" -E env LD_TRACE_LOADED_OBJECTS=1 "${PROGRAM}")

set(functions "")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" soname "${entry}")
  set(lazy FALSE)
  foreach(stem IN LISTS LIBRARIES)
    string(FIND "${soname}" "${stem}" at)
    if(at EQUAL 0)
      set(lazy TRUE)
    endif()
  endforeach()
  if(NOT lazy)
    continue()
  endif()
  string(REGEX MATCH "${soname} => ([^ ]+)" found "${loaded}")
  if(NOT found)
    message(FATAL_ERROR "lazy_forwarders.cmake: the loader does not find ${soname} for ${PROGRAM}")
  endif()
  set(path "${CMAKE_MATCH_1}")
  run_tool(exported "${NM}" -D --defined-only "${path}")
  string(REPLACE "\n" ";" exported "${exported}")
  foreach(line IN LISTS exported)
    # "<address> <type> <name>[@[@]<version>]"
    if(line MATCHES "^[0-9a-f]+ ([A-Za-z]) ([^@ ]+)")
      set(kind "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      if(DEFINED library_of_${name})
        continue()
      endif()
      set(library_of_${name} "${soname}")
      set(kind_of_${name} "${kind}")
    endif()
  endforeach()
endforeach()

run_tool(imported "${NM}" -D --undefined-only "${PROGRAM}")
string(REPLACE "\n" ";" imported "${imported}")
set(symbols "")
foreach(line IN LISTS imported)
  if(NOT line MATCHES "^ *[Uw] ([^@ ]+)")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(NOT DEFINED library_of_${name})
    continue()
  endif()
  if(NOT kind_of_${name} MATCHES "^[TWi]$")
    message(FATAL_ERROR "lazy_forwarders.cmake: ${PROGRAM} uses ${name} of ${library_of_${name}}, which is no "
                        "function and cannot be loaded when first called")
  endif()
  list(APPEND symbols "${name}")
endforeach()
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)

set(asm "    .pushsection .text
")
set(slots "")
set(table "")
set(index 0)
foreach(name IN LISTS symbols)
  string(APPEND asm "    .globl ${name}
    .type ${name}, @function
    .p2align 4
${name}:
    jmp *marlinde_lazy_slots+${index}*8(%rip)
    .size ${name}, .-${name}
marlinde_lazy_stub_${index}:
    pushq $${index}
    jmp marlinde_lazy_resolve
")
  string(APPEND slots "    .quad marlinde_lazy_stub_${index}\n")
  string(APPEND table "    {\"${library_of_${name}}\", \"${name}\"},\n")
  math(EXPR index "${index} + 1")
endforeach()
# The stub pushed the slot's number; the argument registers (and %al, the
# vector count of a variadic call) are kept across the lookup, and the stack
# is as the caller left it when the jump reaches the function.
string(APPEND asm "    .p2align 4
marlinde_lazy_resolve:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $136, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq 192(%rsp), %rdi
    call marlinde_lazy_bind
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $136, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    addq $8, %rsp
    jmp *%r11

    .popsection
    .pushsection .data
    .p2align 3
    .globl marlinde_lazy_slots
marlinde_lazy_slots:
${slots}    .popsection
")
set(cpp "// Generated by cmake/lazy_forwarders.cmake from the imports of ${PROGRAM}: never edited.
#include \"lazy_libraries/lazy_libraries.hpp\"

extern \"C\" {
const MarlindeLazySymbol marlinde_lazy_symbols[] = {
${table}};
const std::size_t marlinde_lazy_symbol_count = ${index};
}

__asm__(R\"ASM(
${asm})ASM\");
")

set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${cpp}")
  file(WRITE "${OUTPUT}" "${cpp}")
endif()
