# The fonts come from Debian's fonts-dejavu-core; they are copied at configure
# time into "assets/fonts" beside the executables rather than committed. The
# install puts them beside its executables and into its data directory's
# "fonts", where programs run from elsewhere find them.
set(OV_SYSTEM_FONT_DIR /usr/share/fonts/truetype/dejavu)
set(OV_FONT_FILES DejaVuSansMono.ttf DejaVuSans.ttf)
foreach(font IN LISTS OV_FONT_FILES)
  if(NOT EXISTS ${OV_SYSTEM_FONT_DIR}/${font})
    message(FATAL_ERROR "${OV_SYSTEM_FONT_DIR}/${font} is missing: run scripts/setup.sh")
  endif()
  file(COPY ${OV_SYSTEM_FONT_DIR}/${font} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/assets/fonts)
  install(FILES ${OV_SYSTEM_FONT_DIR}/${font} DESTINATION ${CMAKE_INSTALL_BINDIR}/assets/fonts)
  install(FILES ${OV_SYSTEM_FONT_DIR}/${font} DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/fonts)
endforeach()
