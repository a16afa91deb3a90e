# Applies BRACKENFOLD_SANITIZE to everything built after this point.
if(BRACKENFOLD_SANITIZE)
  set(_flags -fsanitize=${BRACKENFOLD_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_flags})
  add_link_options(${_flags})
  if(BRACKENFOLD_SANITIZE MATCHES "thread")
    add_compile_definitions(BRACKENFOLD_THREAD_SANITIZER=1)
  endif()
endif()
