# Transfer records and dialogs, driven through real widgets on the offscreen platform.
add_executable(qilfen_dialogs_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/DialogsTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConfigureExtrasTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gui_test_main.cpp)
target_link_libraries(qilfen_dialogs_tests PRIVATE qilfen_dialogs Qt6::Test GTest::gtest)
gtest_discover_tests(qilfen_dialogs_tests
  DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS shell ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 120)
