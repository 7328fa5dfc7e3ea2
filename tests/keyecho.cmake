# The end-to-end tests drive tools/keyecho as well as the program.
if(TARGET e2e_tests AND TARGET keyecho)
  add_dependencies(e2e_tests keyecho)
endif()
