# The terminal's key decoder is a pure unit: its tests build it in directly,
# since linking the terminal machine would clash with the scripted one.
if(TARGET unit_decoder)
  target_sources(unit_decoder PRIVATE
    ${CMAKE_SOURCE_DIR}/src/console/terminal/KeyDecoder.cpp
    ${CMAKE_SOURCE_DIR}/src/console/terminal/Cp437.cpp)
  target_compile_definitions(unit_decoder PRIVATE
    TERMINAL_KEYS_TSV="${CMAKE_CURRENT_SOURCE_DIR}/unit/decoder/terminal-keys.tsv")
endif()
