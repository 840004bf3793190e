# Warnings and sanitizers shared by every target of the project.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(NOT TABLEHOST_SANITIZE STREQUAL "")
  set(_th_san_flags -fsanitize=${TABLEHOST_SANITIZE} -fno-omit-frame-pointer)
  if(TABLEHOST_SANITIZE MATCHES "undefined")
    list(APPEND _th_san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_th_san_flags})
  add_link_options(${_th_san_flags})
endif()
