// Return in a dialog without a default button: a focused push button is pressed, and from
// any other control Return means OK, as users of such dialogs expect. Dialogs that do have
// a default button leave Return to Qt.
#pragma once

#include <QObject>

class QDialog;

namespace qilfen {

class ReturnMeansOk : public QObject {
  Q_OBJECT
 public:
  // Installs itself on dialog, whose OK button is named "id1".
  static void Install(QDialog* dialog);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};

}  // namespace qilfen
