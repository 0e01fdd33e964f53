# The late-load tests' library (tests/host/delayload), built twice with one soname: as the
# tests are built against it (one version of each function) and as a newer copy on a machine
# would be (quarn_dltest_answer with a new default version beside the old). Its stubs are made
# from the first and follow what Calls.cpp calls; the tests load the newer one by its path.
include_guard(GLOBAL)
if(NOT QUARN_DELAY_LOAD OR NOT TARGET quarn_tests_host)
  return()
endif()

set(dltestSources ${PROJECT_SOURCE_DIR}/tests/host/delayload)
foreach(kind built newer)
  add_library(quarn_dltest_${kind} SHARED ${dltestSources}/TestLibrary.c)
  set_target_properties(quarn_dltest_${kind} PROPERTIES OUTPUT_NAME quarn-dltest SOVERSION 1
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dltest-${kind}
    LINK_DEPENDS ${dltestSources}/${kind}.map)
  target_link_options(quarn_dltest_${kind} PRIVATE -Wl,--version-script=${dltestSources}/${kind}.map)
endforeach()
target_compile_definitions(quarn_dltest_newer PRIVATE QUARN_DLTEST_NEWER=1)

add_library(quarn_dltest_calls STATIC ${dltestSources}/Calls.cpp)
target_link_libraries(quarn_dltest_calls PRIVATE quarn_warnings)
set(DLTEST_LINK_LIBRARIES ${CMAKE_CURRENT_BINARY_DIR}/dltest-built/libquarn-dltest.so.1)
quarn_delay_loaded(quarn_dltest DLTEST LOCAL "test feature" quarn-dltest)
quarn_delay_load_stubs(quarn_dltest_stubs TABLE quarn_dltest_table USERS quarn_dltest_calls)
add_dependencies(quarn_dltest_stubs quarn_dltest_built)

target_link_libraries(quarn_tests_host PRIVATE quarn_dltest_calls quarn_dltest)
target_include_directories(quarn_tests_host PRIVATE ${dltestSources})
target_compile_definitions(quarn_tests_host PRIVATE
  QUARN_DLTEST_NEWER_PATH="${CMAKE_CURRENT_BINARY_DIR}/dltest-newer/libquarn-dltest.so.1")
add_dependencies(quarn_tests_host quarn_dltest_newer)
