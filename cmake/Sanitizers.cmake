# Applies BRACKENFOLD_SANITIZE to everything built after this point.
if(BRACKENFOLD_SANITIZE)
  set(_flags -fsanitize=${BRACKENFOLD_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_flags})
  add_link_options(${_flags})
  # A sanitizer's report needs only line tables to name the file and line;
  # full debug info made these trees' compiles and links much slower.
  add_compile_options(-g1)
  if(BRACKENFOLD_SANITIZE MATCHES "thread")
    add_compile_definitions(BRACKENFOLD_THREAD_SANITIZER=1)
  endif()
endif()
