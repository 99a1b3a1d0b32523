# The Windows zip's files, included by packaging/CMakeLists.txt: the program stripped,
# with a link to its debug file (the mingw way: objcopy --only-keep-debug, then
# --add-gnu-debuglink), which goes into the debug zip; README.txt and the manual drawn
# from the manual's Windows rendering (docs/CMakeLists.txt); the licence, the sample
# image and the disk definition. The texts for people have CR LF line ends; diskdefs is
# a file for cpmtools, which reads it with LF line ends only, as it comes.
set(ship ${PROJECT_BINARY_DIR}/ship)
set(IMGDIR_DEBUG_FILE ${ship}/imgdir.exe.debug)
# objcopy writes the time into a PE header it writes, or SOURCE_DATE_EPOCH: 0, as the
# linker (--no-insert-timestamp) leaves it.
set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
add_custom_command(OUTPUT ${ship}/imgdir.exe ${IMGDIR_DEBUG_FILE}
    ${ship}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ship}
  COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:imgdir> ${IMGDIR_DEBUG_FILE}
  COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${IMGDIR_DEBUG_FILE}
    $<TARGET_FILE:imgdir> ${ship}/imgdir.exe
  COMMAND sed "s/\\r*$/\\r/" ${PROJECT_SOURCE_DIR}/LICENSE > ${ship}/LICENSE.txt
  DEPENDS imgdir ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)
add_custom_target(imgdir_shipped ALL DEPENDS ${ship}/imgdir.exe ${IMGDIR_DEBUG_FILE}
  ${ship}/LICENSE.txt)
install(PROGRAMS ${ship}/imgdir.exe DESTINATION .)
install(FILES ${IMGDIR_README_TEXT} ${IMGDIR_MANUAL_TEXT} ${ship}/LICENSE.txt
  ${PROJECT_SOURCE_DIR}/examples/diskdefs ${PROJECT_SOURCE_DIR}/examples/sample.img
  DESTINATION .)
