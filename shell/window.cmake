# The main window, terminal view, application object and the qilfen program.
if(NOT TARGET qilfen_dialogs)
  message(STATUS "qilfen_shell waits for qilfen_dialogs")
  return()
endif()
add_library(qilfen_shell STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/TerminalWindow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/BenchTools.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TerminalView.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/GlyphCache.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RowPainter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CellPainter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/AnsiScreen.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RetainedImage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/FramePacer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/StatusLine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CommApplication.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/KeyInput.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PasteText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HistoryWindow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HexView.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SendBar.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LineControl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ControlLines.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MenuTable.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/StoredSettings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ScreenPresenter.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Clipboard.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LogDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ModemInitDialog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LogControl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/TransferControl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ActivitySlot.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DumpControl.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConfigureFlow.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ScreenSave.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LineSize.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConnectDialog.cpp)
set_target_properties(qilfen_shell PROPERTIES AUTOMOC ON)
target_include_directories(qilfen_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qilfen_shell PUBLIC
  qilfen_dialogs qilfen_serial qilfen_settings qilfen_core Qt6::Widgets)

add_executable(qilfen ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(qilfen PRIVATE qilfen_shell)
set_target_properties(qilfen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
