# The end-to-end picture tests compare the terminal's screen with the picture
# sources, read with the picture tools' library.
if(TARGET e2e_tests)
  target_link_libraries(e2e_tests PRIVATE korvid_picture)
  target_compile_definitions(e2e_tests PRIVATE
    KORVID_PICTURES_DIR="${CMAKE_SOURCE_DIR}/src/screens/pictures")
endif()
