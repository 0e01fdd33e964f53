# Delay-loaded libraries. The program's start (to its first frame) pays the dynamic loader for
# every library linked in, and its search of all of them for each symbol of each; most of
# them (sound, fonts, image codecs, sockets, TLS, zip, the window) only serve later frames. A
# library delay-loaded here is not a dependency of the program at all: its headers are used as
# they are, and the program links against generated stubs that load it at the first call into
# it (host/linux/delayload). Elsewhere than x86-64 Linux the libraries are linked as usual.
#
#   quarn_delay_loaded(<target> <pkg-config prefix> <library name>...)
# makes <target>, standing for the package's headers and the named libraries of its link line
# (lib<name>.so). The package's other libraries are not linked: they are the named ones' own
# dependencies, which come with them.
include_guard(GLOBAL)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(QUARN_DELAY_LOAD_DEFAULT ON)
else()
  set(QUARN_DELAY_LOAD_DEFAULT OFF)
endif()
option(QUARN_DELAY_LOAD "Load the libraries the first frame does not need at their first use"
  ${QUARN_DELAY_LOAD_DEFAULT})

if(QUARN_DELAY_LOAD)
  enable_language(ASM)
  add_library(quarn_delay_load STATIC ${PROJECT_SOURCE_DIR}/host/linux/delayload/DelayLoad.cpp
    ${PROJECT_SOURCE_DIR}/host/linux/delayload/Trampoline.S)
  target_include_directories(quarn_delay_load PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(quarn_delay_load PUBLIC QUARN_DELAY_LOAD=1)
  target_link_libraries(quarn_delay_load PUBLIC ${CMAKE_DL_LIBS})
endif()

function(quarn_delay_loaded target prefix)
  add_library(${target} INTERFACE)
  if(NOT QUARN_DELAY_LOAD)
    target_link_libraries(${target} INTERFACE PkgConfig::${prefix})
    return()
  endif()
  set(wanted "")
  foreach(name IN LISTS ARGN)
    list(APPEND wanted "lib${name}.so")
  endforeach()
  set(delayed "")
  foreach(file IN LISTS ${prefix}_LINK_LIBRARIES)
    get_filename_component(fileName "${file}" NAME)
    if(fileName IN_LIST wanted)
      list(APPEND delayed "${file}")
    endif()
  endforeach()
  list(LENGTH delayed found)
  list(LENGTH ARGN asked)
  if(NOT found EQUAL asked)
    message(FATAL_ERROR "quarn_delay_loaded: not all of ${ARGN} in ${${prefix}_LINK_LIBRARIES}")
  endif()
  set(stubs ${PROJECT_BINARY_DIR}/delayload/${target}.S)
  set(generator ${PROJECT_SOURCE_DIR}/cmake/QuarnDelayLoadStubs.cmake)
  add_custom_command(OUTPUT ${stubs}
    COMMAND ${CMAKE_COMMAND} "-DLIBRARIES=${delayed}" -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
            -DOUTPUT=${stubs} -P ${generator}
    DEPENDS ${generator} ${delayed}
    COMMENT "Delay-load stubs of ${ARGN}" VERBATIM)
  add_library(${target}_stubs STATIC ${stubs})
  target_link_libraries(${target}_stubs PUBLIC quarn_delay_load)
  target_include_directories(${target} INTERFACE ${${prefix}_INCLUDE_DIRS})
  target_compile_options(${target} INTERFACE ${${prefix}_CFLAGS_OTHER})
  target_link_libraries(${target} INTERFACE ${target}_stubs)
endfunction()
