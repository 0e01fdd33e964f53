# Project-wide compile flags: warnings for our own code, optional sanitizers for everything.
add_library(quarn_warnings INTERFACE)
target_compile_options(quarn_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wno-unused-parameter
  -Wno-missing-field-initializers)

if(QUARN_SANITIZE)
  # GCC's undefined leaves out float-to-int range checks: script numbers reach those conversions.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
