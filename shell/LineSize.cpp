/*
 * Watches the view's viewport through an event filter and passes the size in cells to the line at
 * each resize. Tell can also be called directly, for changes that resize nothing, such as another
 * profile.
 */
#include "shell/LineSize.h"

#include <QEvent>
#include <algorithm>

#include "core/ScreenBuffer.h"
#include "serial/LineSession.h"
#include "settings/Options.h"
#include "shell/TerminalView.h"

namespace qilfen {

LineSize::LineSize(TerminalView& view, LineSession& line, const Options& options, QObject* parent)
    : QObject(parent), m_view(view), m_line(line), m_options(options) {
  m_view.viewport()->installEventFilter(this);
}

int LineSize::RowsShown(int height, int lineHeight) {
  // Guards the division. Otherwise 410 pixels at 16 per line give 25 whole rows, and a very low
  // window still counts as 1.
  if (lineHeight <= 0) return kScreenRows;
  return std::clamp(height / lineHeight, 1, kScreenRows);
}

void LineSize::Tell() {
  if (m_options.Profile == TerminalProfile::Ansi) {
    m_line.SetWindowSize(static_cast<uint16_t>(m_options.Columns),
                         static_cast<uint16_t>(m_options.Rows));
    return;
  }
  const int rows = RowsShown(m_view.viewport()->height(), m_view.LineHeight());
  m_line.SetWindowSize(80, static_cast<uint16_t>(rows));
}

bool LineSize::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view.viewport() && event->type() == QEvent::Resize) Tell();
  return QObject::eventFilter(watched, event);
}

}  // namespace qilfen
