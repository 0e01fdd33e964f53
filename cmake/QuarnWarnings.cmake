# Project-wide compile flags: warnings for our own code, optional sanitizers for everything.
add_library(quarn_warnings INTERFACE)
target_compile_options(quarn_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wno-unused-parameter
  -Wno-missing-field-initializers)

if(QUARN_SANITIZE STREQUAL "thread")
  # Only our code is instrumented: most reports are races inside the libraries (JavaScriptCore,
  # Mesa, OpenAL) that TSan cannot follow; scripts/tsan_reports.py picks out ours.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QUARN_SANITIZE)
  # GCC's undefined leaves out float-to-int range checks: script numbers reach those conversions.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
