# The program's command line, run as a process, and what installing it gives.
find_package(Python3 COMPONENTS Interpreter)
if(TARGET qilfen AND Python3_Interpreter_FOUND)
  add_test(NAME CommandLine
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/test_command_line.py $<TARGET_FILE:qilfen>)
  set_tests_properties(CommandLine PROPERTIES LABELS shell TIMEOUT 120
    ENVIRONMENT FONTCONFIG_FILE=${QILFEN_TEST_FONTS_CONF})
endif()

# The install rules and the Debian package built from them (a few seconds).
if(TARGET qilfen AND Python3_Interpreter_FOUND)
  add_test(NAME Install
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/test_install.py ${CMAKE_BINARY_DIR})
  set_tests_properties(Install PROPERTIES LABELS shell TIMEOUT 240)
endif()
