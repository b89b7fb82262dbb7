# Transfer records and dialogs, driven through real widgets on the offscreen platform.
add_executable(qilfen_dialogs_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/DialogsTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConfigureExtrasTest.cpp)
target_link_libraries(qilfen_dialogs_tests PRIVATE qilfen_dialogs qilfen_gui_test_main Qt6::Test)
gtest_discover_tests(qilfen_dialogs_tests
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS shell ENVIRONMENT QT_QPA_PLATFORM=offscreen
    ENVIRONMENT_MODIFICATION FONTCONFIG_FILE=set:${QILFEN_TEST_FONTS_CONF} TIMEOUT 120)
