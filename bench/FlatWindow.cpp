// The floor of key-to-screen: a minimal Qt window that paints itself in one flat colour and
// turns to the other of two colours on every key press, measured by the same tool as the viewer.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace {

class FlatWindow : public QWidget {
  protected:
    void keyPressEvent(QKeyEvent*) override {
        dark_ = !dark_;
        repaint();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), dark_ ? QColor(30, 60, 90) : QColor(200, 180, 120));
    }

  private:
    bool dark_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FlatWindow window;
    window.setWindowTitle(QStringLiteral("flat"));
    window.showMaximized();
    return QApplication::exec();
}
