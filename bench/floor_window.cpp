// qilfen-bench-floor: the least a Qt Widgets terminal window costs here, to set start-up time
// and memory against: a window of the given size with the Chinese font loaded and one of its
// glyphs drawn, nothing else. Usage: qilfen-bench-floor WIDTH HEIGHT
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class FloorWindow : public QWidget {
 public:
  FloorWindow() : m_font(QStringLiteral("WenQuanYi Micro Hei")) {
    m_font.setPixelSize(16);
    m_advance = QFontMetrics(m_font).horizontalAdvance(QChar(0x4E2D));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.setFont(m_font);
    painter.drawText(m_advance, 2 * m_advance, QString(QChar(0x4E2D)));
  }

 private:
  QFont m_font;
  int m_advance = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  FloorWindow window;
  window.setWindowTitle(QStringLiteral("qilfen-bench-floor"));
  window.resize(std::atoi(argv[1]), std::atoi(argv[2]));
  window.show();
  return app.exec();
}
