# Run as a script (cmake -P): writes the stubs of one delay-loaded library set to OUTPUT.
#   LIBRARIES  the shared libraries (the link-time .so files)
#   NM, READELF the binutils to read them with
#
# Every function a library exports gets a hidden stub of its name: `jmp *slot`, the slot
# first pointing at a binder that loads the library by its soname, looks the function up,
# stores it in the slot and goes on into it with the caller's arguments untouched (see
# host/linux/delayload/Trampoline.S). Hidden, so the stubs never stand in for the library
# for any other object of the process.

foreach(var LIBRARIES NM READELF OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "QuarnDelayLoadStubs: ${var} is not set")
  endif()
endforeach()

set(text "/* Made by cmake/QuarnDelayLoadStubs.cmake; do not edit. */\n")
set(libraryIndex 0)
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${READELF} -d ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
    message(FATAL_ERROR "QuarnDelayLoadStubs: no soname in ${library}")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  execute_process(COMMAND ${NM} -D --defined-only ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "QuarnDelayLoadStubs: can't list the symbols of ${library}")
  endif()
  # Functions only (text and indirect), each name once whatever its versions; the run-time
  # lookup takes the default version, as the linker would. Weak ones are left out: they are the
  # library's copies of inline and template code (a C++ library's std::string members among
  # them), which a stub would take from the rest of the program.
  string(REGEX MATCHALL "[0-9a-f]+ [Ti] [A-Za-z_][A-Za-z0-9_]*" lines "${symbols}")
  set(functions "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ [Ti] " "" name "${line}")
    # The library's own initialisers are no one's to call.
    if(NOT name MATCHES "^_(init|fini)$")
      list(APPEND functions ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES functions)
  list(SORT functions)
  list(LENGTH functions count)
  if(count EQUAL 0)
    message(FATAL_ERROR "QuarnDelayLoadStubs: ${library} exports no functions")
  endif()

  set(L ".Llib${libraryIndex}")
  string(APPEND text "\n/* ${soname}: ${count} functions */\n"
    "    .section .rodata.str1.1,\"aMS\",@progbits,1\n${L}_soname: .string \"${soname}\"\n")
  set(names "")
  set(slots "")
  set(stubs "")
  set(i 0)
  foreach(name IN LISTS functions)
    math(EXPR offset "${i} * 8")
    string(APPEND text "${L}_name${i}: .string \"${name}\"\n")
    string(APPEND names "    .quad ${L}_name${i}\n")
    string(APPEND slots "    .quad ${L}_bind${i}\n")
    string(APPEND stubs
      "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n    .p2align 4\n"
      "${name}:\n    jmp *${L}_slots+${offset}(%rip)\n"
      "${L}_bind${i}:\n    movl $${i}, %r11d\n    jmp ${L}_bind\n    .size ${name}, .-${name}\n")
    math(EXPR i "${i} + 1")
  endforeach()
  # The library record the binder reads: soname, names, slots, handle.
  string(APPEND text
    "    .section .data.rel.ro,\"aw\"\n    .p2align 3\n${L}_names:\n${names}"
    "    .data\n    .p2align 3\n${L}_slots:\n${slots}"
    "${L}_library:\n    .quad ${L}_soname, ${L}_names, ${L}_slots, 0\n"
    "    .text\n${stubs}"
    "${L}_bind:\n    leaq ${L}_library(%rip), %r10\n    jmp quarn_delay_load_trampoline\n")
  math(EXPR libraryIndex "${libraryIndex} + 1")
endforeach()
string(APPEND text "\n    .section .note.GNU-stack,\"\",@progbits\n")

# Rewritten only when it changes, so a re-run does not rebuild what links it.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
