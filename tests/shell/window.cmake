# The main window, view, keys and lifecycle, driven through the real window and the fake
# driver on the offscreen platform.
if(TARGET qilfen_shell)
  add_executable(qilfen_window_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowMainTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowViewTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/FramePacerTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowInputTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowAnsiTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowLifecycleTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowPortStatusTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowRealLineTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowNetworkLineTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowFilesTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowDumpTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowTextTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowConfigureTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CommandLineTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/GlyphCacheTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowBenchTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/WindowLineMapTest.cpp)
  target_link_libraries(qilfen_window_tests PRIVATE qilfen_shell qilfen_fake_driver Qt6::Test GTest::gtest)
  gtest_discover_tests(qilfen_window_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS shell ENVIRONMENT QT_QPA_PLATFORM=offscreen
    ENVIRONMENT_MODIFICATION FONTCONFIG_FILE=set:${QILFEN_TEST_FONTS_CONF} TIMEOUT 120)
  # The view's pixel tests again on a screen of device pixel ratio 2.
  add_test(NAME ViewTestAtScaleFactor2 COMMAND qilfen_window_tests
    --gtest_filter=ViewTest.TextIsDrawnAtTheDevicePixelRatio:ViewTest.ScreenAfterAPresentIsAFullRedraw:ViewTest.ScrollsDrawWhatTheyUncoverFromTheBuffer:ViewTest.ReceivedTextIsDrawnCellByCellAndFilledToColumn80:ViewTest.InverseSpansInvertClosedSpansOnly:ViewTest.SelectionOverlayMarksItsCellsOnly:ViewTest.ZoomKeysChangeTheFontSizeAsASizeResponse:ViewTest.SpanEdgesInsideAChineseCharacter:ViewTest.SelectionHighlightStaysOnItsLineAsTheTopLineLeaves:ViewTest.ColoursComeFromThePaletteAndInverseIsExact)
  set_tests_properties(ViewTestAtScaleFactor2 PROPERTIES LABELS shell TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;FONTCONFIG_FILE=${QILFEN_TEST_FONTS_CONF}")
endif()

# The application object owns the process's QApplication, so it gets a program of its own.
if(TARGET qilfen_shell)
  add_executable(qilfen_window_app_tests ${CMAKE_CURRENT_SOURCE_DIR}/WindowAppTest.cpp)
  target_link_libraries(qilfen_window_app_tests PRIVATE qilfen_shell qilfen_fake_driver GTest::gtest)
  gtest_discover_tests(qilfen_window_app_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS shell ENVIRONMENT QT_QPA_PLATFORM=offscreen
    ENVIRONMENT_MODIFICATION FONTCONFIG_FILE=set:${QILFEN_TEST_FONTS_CONF} TIMEOUT 60)
endif()

# A 100 MB settings file through the window; a program of its own so its peak memory is
# the test's.
if(TARGET qilfen_shell)
  add_executable(qilfen_settings_size_tests ${CMAKE_CURRENT_SOURCE_DIR}/SettingsSizeTest.cpp)
  target_link_libraries(qilfen_settings_size_tests PRIVATE qilfen_shell qilfen_fake_driver
    qilfen_gui_test_main)
  gtest_discover_tests(qilfen_settings_size_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS shell ENVIRONMENT QT_QPA_PLATFORM=offscreen
    ENVIRONMENT_MODIFICATION FONTCONFIG_FILE=set:${QILFEN_TEST_FONTS_CONF} TIMEOUT 120)
endif()
