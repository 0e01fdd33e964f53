# Late-loaded libraries. The program's start (to its first frame) pays the dynamic loader for
# every library linked in, and its search of all of them for each symbol of each; most of them
# (sound, fonts, image codecs, sockets, TLS, zip, the window, the network, video) only serve
# later frames. A library loaded late is not a dependency of the program: its headers are used
# as they are, and the program links against generated stubs (host/linux/delayload) of the
# functions it calls in it, which load it by its soname. Elsewhere than x86-64 Linux the
# libraries are linked as usual.
#
#   quarn_delay_loaded(<target> <package> <scope> <without it> <library>...)
# makes <target>, standing for the package's headers and the named libraries of its link line
# (lib<name>.so). <package> is the pkg-config prefix, or a variable prefix whose
# <package>_LINK_LIBRARIES names the files. <scope> GLOBAL or LOCAL: whether the library's
# symbols serve the libraries loaded after it, as a linked library's would. <without it> STOP:
# the program cannot work without it, and it is loaded right after the first game frame (or at
# an earlier first call), where a missing one stops the program naming it; otherwise the
# feature that goes off: its callers check for it (orva::loadFeatureLibraries) and log the line
# it gives. The package's other libraries are not linked: they are the named ones' own
# dependencies, which come with them.
#
#   quarn_delay_load_stubs(<target> TABLE <symbol> USERS <static library>... [LISTING <file>])
# makes the static library <target> of the stubs of every library declared so far and not yet
# in a stubs library: one stub for each function that the USERS' objects call (with the symbol
# version it has in the library built against), and the table <symbol> of their records. The
# LISTING file (and the symbol <symbol>_listing) lists them with their rules.
include_guard(GLOBAL)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(QUARN_DELAY_LOAD_DEFAULT ON)
else()
  set(QUARN_DELAY_LOAD_DEFAULT OFF)
endif()
option(QUARN_DELAY_LOAD "Load the libraries the first frame does not need after it"
  ${QUARN_DELAY_LOAD_DEFAULT})

set(QUARN_DELAY_LOAD_SOURCES ${PROJECT_SOURCE_DIR}/host/linux/delayload/DelayLoad.cpp)
if(QUARN_DELAY_LOAD)
  enable_language(ASM)
  list(APPEND QUARN_DELAY_LOAD_SOURCES ${PROJECT_SOURCE_DIR}/host/linux/delayload/Trampoline.S)
endif()
add_library(quarn_delay_load STATIC ${QUARN_DELAY_LOAD_SOURCES})
target_include_directories(quarn_delay_load PUBLIC ${PROJECT_SOURCE_DIR})
if(QUARN_DELAY_LOAD)
  target_compile_definitions(quarn_delay_load PUBLIC QUARN_DELAY_LOAD=1)
else()
  target_compile_definitions(quarn_delay_load PUBLIC QUARN_DELAY_LOAD=0)
endif()
target_link_libraries(quarn_delay_load PUBLIC ${CMAKE_DL_LIBS})

function(quarn_delay_loaded target package scope missing)
  if(NOT scope MATCHES "^(GLOBAL|LOCAL)$")
    message(FATAL_ERROR "quarn_delay_loaded(${target}): scope ${scope} is neither GLOBAL nor LOCAL")
  endif()
  add_library(${target} INTERFACE)
  # Its callers ask for a feature's libraries there, linked as usual or not.
  target_link_libraries(${target} INTERFACE quarn_delay_load)
  set(files "")
  foreach(name IN LISTS ARGN)
    set(found "")
    foreach(file IN LISTS ${package}_LINK_LIBRARIES)
      get_filename_component(fileName "${file}" NAME)
      if(fileName MATCHES "^lib${name}\\.so(\\.[0-9]+)*$")
        set(found "${file}")
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "quarn_delay_loaded(${target}): no lib${name}.so in ${${package}_LINK_LIBRARIES}")
    endif()
    list(APPEND files "${found}")
  endforeach()
  if(NOT QUARN_DELAY_LOAD)
    if(TARGET PkgConfig::${package})
      target_link_libraries(${target} INTERFACE PkgConfig::${package})
    else()
      target_link_libraries(${target} INTERFACE ${files})
    endif()
    return()
  endif()
  target_include_directories(${target} INTERFACE ${${package}_INCLUDE_DIRS})
  target_compile_options(${target} INTERFACE ${${package}_CFLAGS_OTHER})
  # The stubs library is made later (quarn_delay_load_stubs), after all its libraries.
  if(missing STREQUAL "STOP")
    set(missing "")
  endif()
  foreach(file IN LISTS files)
    set_property(GLOBAL APPEND PROPERTY QUARN_DELAY_LOAD_PENDING "${file}|${scope}|${missing}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUARN_DELAY_LOAD_PENDING_TARGETS ${target})
endfunction()

function(quarn_delay_load_stubs target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TABLE;LISTING" "USERS")
  if(NOT arg_TABLE OR NOT arg_USERS)
    message(FATAL_ERROR "quarn_delay_load_stubs(${target}): TABLE and USERS are needed")
  endif()
  get_property(entries GLOBAL PROPERTY QUARN_DELAY_LOAD_PENDING)
  get_property(interfaces GLOBAL PROPERTY QUARN_DELAY_LOAD_PENDING_TARGETS)
  set_property(GLOBAL PROPERTY QUARN_DELAY_LOAD_PENDING "")
  set_property(GLOBAL PROPERTY QUARN_DELAY_LOAD_PENDING_TARGETS "")
  if(NOT QUARN_DELAY_LOAD)
    return()
  endif()
  set(files "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "\\|.*" "" file "${entry}")
    list(APPEND files "${file}")
  endforeach()
  # The users' archives, whose undefined symbols say what is called.
  set(users "")
  foreach(user IN LISTS arg_USERS)
    list(APPEND users "$<TARGET_FILE:${user}>")
  endforeach()
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/delayload/${target}.S)
  set(outputs ${stubs})
  set(listingArgument "")
  if(arg_LISTING)
    list(APPEND outputs ${arg_LISTING})
    set(listingArgument "-DLISTING=${arg_LISTING}")
  endif()
  set(generator ${PROJECT_SOURCE_DIR}/cmake/QuarnDelayLoadStubs.cmake)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} "-DENTRIES=${entries}" "-DUSERS=${users}" -DNM=${CMAKE_NM}
            -DREADELF=${CMAKE_READELF} -DTABLE=${arg_TABLE} -DOUTPUT=${stubs} ${listingArgument}
            -P ${generator}
    DEPENDS ${generator} ${files} ${arg_USERS} ${users}
    COMMENT "Late-load stubs of the functions called in ${files}" VERBATIM)
  add_library(${target} STATIC ${stubs})
  target_link_libraries(${target} PUBLIC quarn_delay_load)
  foreach(interface IN LISTS interfaces)
    target_link_libraries(${interface} INTERFACE ${target})
  endforeach()
endfunction()
