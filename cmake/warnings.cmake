# Applies the project's warning and sanitizer settings to one of its own targets.
function(ov_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(OV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(OV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
