// GoogleTest main for the main-window tests: one QApplication for the run, headless
// unless the caller chose a platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "shell/Dialogs.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qilfen::InitQilfenResources();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
