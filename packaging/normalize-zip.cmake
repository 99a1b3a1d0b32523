# Run by CPack once it has made the zip (CPACK_POST_BUILD_SCRIPTS): makes the zip again
# from the same files in a fixed form, so that the same sources give the same bytes on
# any machine and for any user. CPack's own zip takes its entries in the order the file
# system lists them and records the packager's user and group; this one has its entries
# in sorted order, their time stamps from SOURCE_DATE_EPOCH (DOS times in UTC), the
# modes the install rules gave, and no extra fields (zip -X): no owner, no second time.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  # The staging folder is the zip's one top-level folder.
  get_filename_component(stage "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
  get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
  file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${stage}" "${stage}/${top}/*")
  list(SORT entries)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    foreach(entry IN LISTS entries)
      execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${entry}"
        WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
  list(JOIN entries "\n" names)
  file(WRITE "${stage}/zip-entries.txt" "${names}\n")
  file(REMOVE "${package}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -D -q -9 "${package}" -@
    WORKING_DIRECTORY "${stage}" INPUT_FILE "${stage}/zip-entries.txt"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
