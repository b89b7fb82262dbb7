// Tells the line the window's size in cells whenever the view's client area changes: in
// Classic 80 columns and the rows it shows (whole rows, at most the screen's 60); in ANSI
// the screen's own columns and rows.
#pragma once

#include <QObject>

namespace qilfen {

class LineSession;
struct Options;
class TerminalView;

class LineSize : public QObject {
  Q_OBJECT
 public:
  LineSize(TerminalView& view, LineSession& line, const Options& options,
           QObject* parent = nullptr);
  // The rows a client area of height pixels shows with lines lineHeight high.
  static int RowsShown(int height, int lineHeight);
  void Tell();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TerminalView& m_view;
  LineSession& m_line;
  const Options& m_options;
};

}  // namespace qilfen
