# The README that installs and packages carry (share/doc/imgdir/README.md): the
# checkout's README.md for users, without what points into the checkout. Its links to
# files of the repository become plain text, and its "More" section, a list of the
# developer's documents that no install holds, gives way to a note on the license.
#   include(user-readme.cmake) sets IMGDIR_USER_README to the file it writes.
set(source ${PROJECT_SOURCE_DIR}/README.md)
set(IMGDIR_USER_README ${PROJECT_BINARY_DIR}/user/README.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})

file(READ ${source} text)
# "## More" runs to the next section, or to the end.
string(FIND "${text}" "\n## More\n" start)
if(start GREATER_EQUAL 0)
  math(EXPR body "${start} + 9")
  string(SUBSTRING "${text}" ${body} -1 rest)
  string(FIND "${rest}" "\n## " next)
  if(next LESS 0)
    set(rest "")
  else()
    string(SUBSTRING "${rest}" ${next} -1 rest)
  endif()
  string(SUBSTRING "${text}" 0 ${body} text)
  string(APPEND text "\nLICENSE, beside this file: MIT.\n${rest}")
endif()
# [words](relative/path) -> words; links to web addresses stay.
string(REGEX REPLACE "\\[([^]\n]*)\\]\\(([^):\n]*)\\)" "\\1" text "${text}")
file(WRITE ${IMGDIR_USER_README}.new "${text}")
file(COPY_FILE ${IMGDIR_USER_README}.new ${IMGDIR_USER_README} ONLY_IF_DIFFERENT)
file(REMOVE ${IMGDIR_USER_README}.new)
