# Run as a script (cmake -P): writes the stubs of a set of late-loaded libraries to OUTPUT.
#   ENTRIES     one "file|scope|feature" a library: its link-time .so file, GLOBAL or LOCAL, and
#               the feature that goes off without it (empty: the program stops)
#   USERS       the objects or archives that call into them
#   NM, READELF the binutils to read them with
#   TABLE       the name of the table of the libraries' records
#   LISTING     optional: a file to list the libraries in, as TABLE_listing holds them
#
# Each function the users call in a library gets a hidden stub of its name: `jmp *slot`, the
# slot first pointing at a binder that loads the library by its soname, binds all its slots
# and goes on into the function with the caller's arguments untouched (see
# host/linux/delayload/Trampoline.S). Each is bound to the version the library built against
# gives it, as the linker would have recorded it, or by its name where it has none. Hidden, so
# the stubs never stand in for the library for any other object of the process.

cmake_policy(VERSION 3.25)

foreach(var ENTRIES USERS NM READELF TABLE OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "QuarnDelayLoadStubs: ${var} is not set")
  endif()
endforeach()

# What the users call: their undefined symbols (nm's portable format, "name U").
execute_process(COMMAND ${NM} -u -P ${USERS} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "QuarnDelayLoadStubs: can't list the symbols of ${USERS}")
endif()
string(REGEX MATCHALL "\n[A-Za-z_][A-Za-z0-9_]* [Uw]" lines "\n${undefined}")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n([A-Za-z0-9_]+) .$" "\\1" name "${line}")
  set(called_${name} TRUE)
endforeach()

# Pads text to a width, for the listing's columns.
function(pad text width r_out)
  string(LENGTH "${text}" length)
  set(out "${text}")
  while(length LESS width)
    string(APPEND out " ")
    math(EXPR length "${length} + 1")
  endwhile()
  set(${r_out} "${out}" PARENT_SCOPE)
endfunction()

set(text "/* Made by cmake/QuarnDelayLoadStubs.cmake; do not edit. */\n")
set(records "")
set(listing "")
set(libraryIndex 0)
foreach(entry IN LISTS ENTRIES)
  if(NOT entry MATCHES "^([^|]+)\\|([^|]+)\\|(.*)$")
    message(FATAL_ERROR "QuarnDelayLoadStubs: ${entry} is not file|scope|feature")
  endif()
  set(library "${CMAKE_MATCH_1}")
  set(scope "${CMAKE_MATCH_2}")
  set(feature "${CMAKE_MATCH_3}")
  execute_process(COMMAND ${READELF} -d ${library} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
    message(FATAL_ERROR "QuarnDelayLoadStubs: no soname in ${library}")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  execute_process(COMMAND ${NM} -D --defined-only ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "QuarnDelayLoadStubs: can't list the symbols of ${library}")
  endif()
  # Functions only (text and indirect), by the name an unversioned call binds: the default
  # version ("name@@V"), or the name alone where the library has no versions. A version that is
  # not the default ("name@V") is no link's. Weak ones are left out: they are the library's
  # copies of inline and template code, which the program has its own of.
  string(REGEX MATCHALL "[0-9a-f]+ [Ti] [A-Za-z_][A-Za-z0-9_]*(@@[A-Za-z0-9_.]+)?\n" lines "${symbols}")
  set(functions "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ [Ti] ([A-Za-z0-9_]+).*" "\\1" name "${line}")
    if(NOT called_${name})
      continue()
    endif()
    if(defined_${name})
      message(FATAL_ERROR "QuarnDelayLoadStubs: ${name} is in ${defined_${name}} and ${library}")
    endif()
    set(defined_${name} "${library}")
    set(version_${name} "")
    if(line MATCHES "@@([A-Za-z0-9_.]+)")
      set(version_${name} "${CMAKE_MATCH_1}")
    endif()
    list(APPEND functions ${name})
  endforeach()
  list(SORT functions)
  list(LENGTH functions count)
  if(count EQUAL 0)
    message(FATAL_ERROR "QuarnDelayLoadStubs: nothing calls into ${library}: take it out of the table")
  endif()

  set(L ".Llib${libraryIndex}")
  string(APPEND text "\n/* ${soname}: ${count} functions */\n"
    "    .section .rodata.str1.1,\"aMS\",@progbits,1\n${L}_soname: .string \"${soname}\"\n")
  set(featureAddress 0)
  if(feature)
    string(APPEND text "${L}_feature: .string \"${feature}\"\n")
    set(featureAddress "${L}_feature")
  endif()
  set(names "")
  set(versions "")
  set(slots "")
  set(stubs "")
  set(i 0)
  foreach(name IN LISTS functions)
    math(EXPR offset "${i} * 8")
    string(APPEND text "${L}_name${i}: .string \"${name}\"\n")
    string(APPEND names "    .quad ${L}_name${i}\n")
    if(version_${name})
      string(APPEND text "${L}_version${i}: .string \"${version_${name}}\"\n")
      string(APPEND versions "    .quad ${L}_version${i}\n")
    else()
      string(APPEND versions "    .quad 0\n")
    endif()
    string(APPEND slots "    .quad ${L}_bind${i}\n")
    string(APPEND stubs
      "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n    .p2align 4\n"
      "${name}:\n    jmp *${L}_slots+${offset}(%rip)\n"
      "${L}_bind${i}:\n    movl $${i}, %r11d\n    jmp ${L}_bind\n    .size ${name}, .-${name}\n")
    math(EXPR i "${i} + 1")
  endforeach()
  set(flags 0)
  if(scope STREQUAL "GLOBAL")
    set(flags 1)
  endif()
  # The library's record (struct DelayLoadedLibrary): soname, feature, names, versions, slots,
  # count, flags, then the handle and the failure the binder writes.
  string(APPEND text
    "    .section .data.rel.ro,\"aw\"\n    .p2align 3\n${L}_names:\n${names}${L}_versions:\n${versions}"
    "    .data\n    .p2align 3\n${L}_slots:\n${slots}"
    "${L}_library:\n    .quad ${L}_soname, ${featureAddress}, ${L}_names, ${L}_versions, ${L}_slots\n"
    "    .long ${count}, ${flags}\n    .quad 0, 0\n"
    "    .text\n${stubs}"
    "${L}_bind:\n    leaq ${L}_library(%rip), %r10\n    jmp quarn_delay_load_trampoline\n")
  string(APPEND records "    .quad ${L}_library\n")

  string(TOLOWER "${scope}" scopeText)
  if(feature)
    set(rule "${feature} is off")
  else()
    set(rule "the program stops")
  endif()
  pad("${soname}" 22 column1)
  pad("${scopeText}" 8 column2)
  pad("${rule}" 24 column3)
  string(APPEND listing "${column1}${column2}${column3}${count}\n")
  math(EXPR libraryIndex "${libraryIndex} + 1")
endforeach()

pad("soname" 22 column1)
pad("scope" 8 column2)
pad("without it" 24 column3)
set(listing "Libraries loaded after the start, not among the program's own dependencies: those it
cannot work without right after its first game frame (or at a first call before it), each
of the others when its feature is first used.

${column1}${column2}${column3}functions called\n${listing}")
string(REPLACE "\\" "\\\\" listingString "${listing}")
string(REPLACE "\"" "\\\"" listingString "${listingString}")
string(REPLACE "\n" "\\n" listingString "${listingString}")

# The table (null-ended) and the listing.
string(APPEND text "\n    .section .data.rel.ro,\"aw\"\n    .p2align 3\n"
  "    .globl ${TABLE}\n    .hidden ${TABLE}\n    .type ${TABLE}, @object\n${TABLE}:\n${records}    .quad 0\n"
  "    .section .rodata\n    .globl ${TABLE}_listing\n    .hidden ${TABLE}_listing\n"
  "    .type ${TABLE}_listing, @object\n${TABLE}_listing: .string \"${listingString}\"\n"
  "\n    .section .note.GNU-stack,\"\",@progbits\n")

# Rewritten only when they change, so a re-run does not rebuild what links them.
foreach(pair "OUTPUT;text" "LISTING;listing")
  list(GET pair 0 fileVar)
  list(GET pair 1 contentVar)
  if(NOT ${fileVar})
    continue()
  endif()
  set(old "")
  if(EXISTS "${${fileVar}}")
    file(READ "${${fileVar}}" old)
  endif()
  if(NOT old STREQUAL "${${contentVar}}")
    file(WRITE "${${fileVar}}" "${${contentVar}}")
  endif()
endforeach()
