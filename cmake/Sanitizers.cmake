# One place that turns the sanitizer choice into flags for every target.
if(DC_SANITIZE)
  string(REPLACE "," ";" _dc_san_list "${DC_SANITIZE}")
  set(_dc_san_flags "-fsanitize=${DC_SANITIZE}" -fno-omit-frame-pointer -g)
  if("undefined" IN_LIST _dc_san_list)
    list(APPEND _dc_san_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${_dc_san_flags})
  add_link_options(-fsanitize=${DC_SANITIZE})
endif()

# The fuzz tree instruments every library, not only the harnesses, so that libFuzzer's
# coverage comes from the code a fuzzer drives.  The fuzzer runtime (its main) is linked
# into the fuzz programs alone, in fuzz/.
if(DC_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
