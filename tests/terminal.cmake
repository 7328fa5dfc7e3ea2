# The terminal machine's pure parts (colours, cursor motion, the display's
# frames, the Linux console's controls) are tested on their own, without a
# terminal.
if(TARGET unit_terminal)
  target_link_libraries(unit_terminal PRIVATE korvid_presenter)
endif()
