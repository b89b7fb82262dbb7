#include "shell/ScreenPresenter.h"

#include <QApplication>

#include "shell/FramePacer.h"
#include "shell/TerminalView.h"

namespace qilfen {

ScreenPresenter::ScreenPresenter(TerminalView& view, QObject* parent)
    : QObject(parent), m_view(view), m_pacer(new FramePacer([this] { m_view.Present(); }, this)) {
  connect(&m_view, &TerminalView::PresentWanted, m_pacer, &FramePacer::Request);
}

void ScreenPresenter::ScrollCursorIntoView() { m_view.ScrollCursorIntoView(); }

void ScreenPresenter::ScrollCursorIntoViewFor(int count) {
  // The cursor stays on its line through the run: once its row is in view, the calls left
  // would mark the same line again and nothing else.
  for (int i = 0; i < count; ++i) {
    m_view.ScrollCursorIntoView();
    if (m_view.CursorRowShown()) return;
  }
}

void ScreenPresenter::ScrollUpOneLine() { m_view.ScrollUpOneLine(); }

void ScreenPresenter::RepaintErased() { m_view.RepaintErased(); }

void ScreenPresenter::Beep() { QApplication::beep(); }

void ScreenPresenter::HideTerminalCaret() { m_view.HideTerminalCaret(); }

void ScreenPresenter::ShowTerminalCaret() { m_view.ShowTerminalCaret(); }

void ScreenPresenter::RepaintDirty() {
  m_view.RepaintDirty();
  m_pacer->Request();
}

void ScreenPresenter::PresentNow() { m_pacer->Flush(); }

bool ScreenPresenter::PresentPending() const { return m_pacer->Pending(); }

}  // namespace qilfen
