// The ANSI profile in the window: the cell screen and its interpreter fed by the receive
// fan-out, drawn on the view's client area by the cell painter, the keys and typed text
// sent as xterm sends them in the line's encoding, the replies (DA, CPR) sent back through
// the session, the title told to the window. A size change of the client area is a new
// screen size, kept in the options.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

#include "serial/ReceivePump.h"
#include "settings/Options.h"
#include "shell/CellSurface.h"
#include "shell/PasteText.h"

namespace qilfen {

// Behind a pointer: the cell screen's names stay out of the window's headers.
class AnsiTerminal;
class CellScreen;
struct CellMetrics;
class LineSession;
class TerminalView;

class AnsiScreen : public QObject, public ReceiveListener, public CellSurface {
  Q_OBJECT
 public:
  // options: the window's, whose Columns and Rows follow the client area.
  AnsiScreen(LineSession& line, TerminalView& view, Options& options, QObject* parent = nullptr);
  ~AnsiScreen() override;

  const CellScreen& Screen() const;
  int Columns() const;
  int Rows() const;
  // A row's characters as shown, a wide one once, trailing blanks left out.
  QString RowText(int row) const;
  const AnsiTerminal& Terminal() const;
  // Characters typed or pasted that the encoding cannot carry, so far.
  int Unsent() const { return m_unsent; }
  // Text as the user typed or pasted it: bracketed when the far end asked.
  void SendText(const QString& text, bool paste);
  // A paste's bytes in the encoding, bracketed when the far end asked; counts what is left out.
  PasteBytes EncodePaste(const QString& text);

  void BatchReceived(std::string_view bytes) override;
  void PaintCells(QPainter& painter, const QRect& area) override;
  bool CellKey(const QKeyEvent& event) override;
  void CellText(const QString& text) override;
  void CellAreaResized(const QSize& size) override;
  QSize CellAreaSize() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void TitleChanged(const QString& title);
  void Noticed(const QString& text);

 private:
  CellMetrics Metrics() const;
  void Send(const std::string& bytes);

  LineSession& m_line;
  TerminalView& m_view;
  Options& m_options;
  struct Model;
  std::unique_ptr<Model> m_model;
  std::string m_title;
  int m_unsent = 0;
};

}  // namespace qilfen
