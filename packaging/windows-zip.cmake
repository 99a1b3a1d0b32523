# The Windows zip's files, included by packaging/CMakeLists.txt: the program stripped,
# with a link to its debug file (the mingw way: objcopy --only-keep-debug, then
# --add-gnu-debuglink), which goes into the debug zip; the text files with CR LF.
set(ship ${PROJECT_BINARY_DIR}/ship)
set(IMGDIR_DEBUG_FILE ${ship}/imgdir.exe.debug)
add_custom_command(OUTPUT ${ship}/imgdir.exe ${IMGDIR_DEBUG_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ship}
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:imgdir> ${IMGDIR_DEBUG_FILE}
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${IMGDIR_DEBUG_FILE}
    $<TARGET_FILE:imgdir> ${ship}/imgdir.exe
  DEPENDS imgdir
  VERBATIM)
add_custom_target(imgdir_shipped ALL DEPENDS ${ship}/imgdir.exe ${IMGDIR_DEBUG_FILE})
install(PROGRAMS ${ship}/imgdir.exe DESTINATION .)
install(FILES ${IMGDIR_DOCS} ${IMGDIR_MANUAL_TEXT} DESTINATION .)
