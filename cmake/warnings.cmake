# Applies the project's warning and sanitizer settings to one of its own targets.
function(ov_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(OV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(OV_SANITIZE)
  # The standard library's own precondition checks (an empty optional read, an
  # index past a vector's size but within its capacity) catch what the
  # sanitizers cannot see.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                      -D_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=address,undefined)
endif()
