// GoogleTest main for tests that run Qt's event loop. Built twice: with a QCoreApplication,
// and (QILFEN_TEST_WIDGETS) with one QApplication for the whole run, headless and with the
// tests' own fonts unless the caller chose otherwise.
#include <gtest/gtest.h>

#ifdef QILFEN_TEST_WIDGETS
#include <QApplication>

#include "shell/Dialogs.h"
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv) {
#ifdef QILFEN_TEST_WIDGETS
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A run by hand sees the fonts CTest gives.
  if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) {
    qputenv("FONTCONFIG_FILE", QILFEN_TEST_FONTS_CONF);
  }
  QApplication app(argc, argv);
  qilfen::InitQilfenResources();
#else
  QCoreApplication app(argc, argv);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
