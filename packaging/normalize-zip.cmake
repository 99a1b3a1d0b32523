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

  # The debug zip: the program's debug file in a folder of the same name, so that both
  # zips unpacked in one place put it beside the program, where its link points.
  if(CPACK_IMGDIR_DEBUG_FILE)
    set(debug_stage "${stage}/debug")
    get_filename_component(debug_name "${CPACK_IMGDIR_DEBUG_FILE}" NAME)
    file(REMOVE_RECURSE "${debug_stage}")
    file(MAKE_DIRECTORY "${debug_stage}/${top}")
    file(COPY "${CPACK_IMGDIR_DEBUG_FILE}" DESTINATION "${debug_stage}/${top}"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${top}/${debug_name}"
        WORKING_DIRECTORY "${debug_stage}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
    # CPack copies the package it made into its output folder; this one goes there.
    get_filename_component(package_name "${package}" NAME)
    string(REGEX REPLACE "\\.zip$" "-debug.zip" debug_package
      "${CPACK_PACKAGE_DIRECTORY}/${package_name}")
    file(REMOVE "${debug_package}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -D -q -9 "${debug_package}"
      "${top}/${debug_name}"
      WORKING_DIRECTORY "${debug_stage}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
