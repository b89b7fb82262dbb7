# Dialogs, their transfer records, the help window and the compiled-in resources.
set(QILFEN_RESOURCES ${PROJECT_SOURCE_DIR}/resources)
# Device paths as edit-field text and back, byte for byte; no Qt (fuzzed on its own).
add_library(qilfen_path_text STATIC ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/PathText.cpp)
target_include_directories(qilfen_path_text PUBLIC ${PROJECT_SOURCE_DIR})
add_library(qilfen_dialogs STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/Transfers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Dialogs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/Latin1Validator.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/ConfigureDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/DelimiterDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/DialDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/AboutDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/HelpWindow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/ReturnKey.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/FileDialogs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dialogs/DeviceList.cpp
  ${QILFEN_RESOURCES}/Configure.ui
  ${QILFEN_RESOURCES}/Delimitation.ui
  ${QILFEN_RESOURCES}/Dial.ui
  ${QILFEN_RESOURCES}/About.ui
  ${QILFEN_RESOURCES}/qilfen.qrc)
set_target_properties(qilfen_dialogs PROPERTIES
  AUTOMOC ON AUTOUIC ON AUTORCC ON
  AUTOUIC_SEARCH_PATHS ${QILFEN_RESOURCES})
target_include_directories(qilfen_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qilfen_dialogs PUBLIC qilfen_path_text qilfen_settings Qt6::Widgets Qt6::SerialPort)
