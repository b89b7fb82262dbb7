// What the view hands to the ANSI profile's screen when one is set: the paint of its client
// area, the keys and the input method's text, and the client area's size.
#pragma once

#include <QSize>

class QKeyEvent;
class QPainter;
class QRect;
class QString;

namespace qilfen {

class CellSurface {
 public:
  virtual ~CellSurface() = default;
  virtual void PaintCells(QPainter& painter, const QRect& area) = 0;
  // True when the key was the screen's (sent, or handled); false leaves it to the view.
  virtual bool CellKey(const QKeyEvent& event) = 0;
  virtual void CellText(const QString& text) = 0;
  virtual void CellAreaResized(const QSize& size) = 0;
  // The client area that fits the screen's columns and rows.
  virtual QSize CellAreaSize() const = 0;
};

}  // namespace qilfen
