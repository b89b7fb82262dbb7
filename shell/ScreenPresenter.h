// Between the terminal model and the view: the interpreter's display operations and the
// pump's around a batch, on the view, with what the batches leave presented through the
// frame pacer (at most once per display frame).
#pragma once

#include <QObject>

#include "core/EscapeInterpreter.h"
#include "serial/ReceivePump.h"

namespace qilfen {

class FramePacer;
class TerminalView;

class ScreenPresenter : public QObject, public TerminalDisplay, public PumpView {
  Q_OBJECT
 public:
  explicit ScreenPresenter(TerminalView& view, QObject* parent = nullptr);

  void ScrollCursorIntoView() override;
  void ScrollCursorIntoViewFor(int count) override;
  void ScrollUpOneLine() override;
  void RepaintErased() override;
  void Beep() override;
  void HideTerminalCaret() override;
  void ShowTerminalCaret() override;
  void RepaintDirty() override;

  // Presents what waits at once.
  void PresentNow();
  bool PresentPending() const;
  FramePacer& Pacer() { return *m_pacer; }

 private:
  TerminalView& m_view;
  FramePacer* m_pacer;
};

}  // namespace qilfen
