# The terminal machine's pure parts (colours, cursor motion, the display's
# frames, the Linux console's controls) are tested on their own, without a
# terminal.
if(TARGET unit_terminal)
  target_sources(unit_terminal PRIVATE
    ${CMAKE_SOURCE_DIR}/src/console/terminal/ColourWriter.cpp
    ${CMAKE_SOURCE_DIR}/src/console/terminal/Cp437.cpp
    ${CMAKE_SOURCE_DIR}/src/console/terminal/CursorMotion.cpp
    ${CMAKE_SOURCE_DIR}/src/console/terminal/Display.cpp
    ${CMAKE_SOURCE_DIR}/src/console/terminal/LinuxConsole.cpp
    ${CMAKE_SOURCE_DIR}/src/console/terminal/OutputBuffer.cpp
    ${CMAKE_SOURCE_DIR}/src/console/terminal/TerminalModes.cpp)
endif()
