# The picture tests read the picture sources in the tree and run picture-tool.
if(TARGET unit_screens)
  target_link_libraries(unit_screens PRIVATE korvid_picture)
  target_compile_definitions(unit_screens PRIVATE
    KORVID_PICTURES_DIR="${CMAKE_SOURCE_DIR}/src/screens/pictures"
    PICTURE_TOOL="$<TARGET_FILE:picture-tool>")
  add_dependencies(unit_screens picture-tool)
endif()
