// Writes the program's icon into the folder given as the only argument: lumoskop.svg and
// lumoskop-48.png, -128.png and -256.png. A lens over a strip of film, like the logo on the
// start panel, drawn from one list of shapes so that the vector and the pixel forms agree.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdio>
#include <vector>

namespace {

// Both writers walk the same list and paint it front to back, so a later shape covers an earlier
// one and the order of the list is part of the picture. WriteSvg turns each entry into an element,
// and WritePng paints it through a scaled painter. A new kind needs a case in both switches, or
// one form would lack the shape. main writes the vector file first, then the three pixel sizes,
// and reports one result for all four.
struct Shape {
    enum Kind { Rounded, Rect, Circle } kind;
    double x, y, w, h;  // for a circle: centre x, y and radius w
    double radius;      // corner radius of a rounded rectangle
    const char* colour;
};

// On a 256 x 256 canvas.
std::vector<Shape> Shapes() {
    std::vector<Shape> shapes{
        {Shape::Rounded, 16, 16, 224, 224, 44, "#1f3b73"},
        {Shape::Rect, 24, 150, 208, 70, 0, "#141414"},
    };
    // Frames start at x 34, 98 and 162. Each is 60 wide, which leaves gaps of 4, and the last ends
    // at 222, inside the strip's right edge at 232.
    for (int i = 0; i < 3; ++i) {
        shapes.push_back(
            {Shape::Rect, 34 + 64.0 * i, 164, 60, 42, 0, i % 2 == 0 ? "#f5d90a" : "#e02020"});
    }
    // The holes sit at y 153 to 160 and 210 to 217, clear of the frames (164 to 206) and inside
    // the strip (150 to 220).
    for (int i = 0; i < 10; ++i) {
        shapes.push_back({Shape::Rect, 30 + 20.0 * i, 153, 9, 7, 0, "#f4f4f4"});
        shapes.push_back({Shape::Rect, 30 + 20.0 * i, 210, 9, 7, 0, "#f4f4f4"});
    }
    // The concentric discs go from largest to smallest, as a larger one added later would hide
    // those before it. The outer one reaches down to y 174 and so overlaps the strip, which starts
    // at 150.
    shapes.push_back({Shape::Circle, 128, 104, 70, 0, 0, "#0b1170"});
    shapes.push_back({Shape::Circle, 128, 104, 56, 0, 0, "#1e3cff"});
    shapes.push_back({Shape::Circle, 128, 104, 30, 0, 0, "#2fe3f0"});
    shapes.push_back({Shape::Circle, 110, 86, 10, 0, 0, "#ffffff"});
    return shapes;
}

bool WriteSvg(const QString& path) {
    QString svg = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
        "viewBox=\"0 0 256 256\">\n");
    for (const Shape& s : Shapes()) {
        switch (s.kind) {
            case Shape::Rounded:
                // Each arg() fills the lowest-numbered placeholder left, so the calls must keep
                // the order of the attributes.
                svg += QStringLiteral(
                           "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" "
                           "fill=\"%6\"/>\n")
                           .arg(s.x)
                           .arg(s.y)
                           .arg(s.w)
                           .arg(s.h)
                           .arg(s.radius)
                           .arg(QLatin1String(s.colour));
                break;
            case Shape::Rect:
                svg += QStringLiteral(
                           "  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>\n")
                           .arg(s.x)
                           .arg(s.y)
                           .arg(s.w)
                           .arg(s.h)
                           .arg(QLatin1String(s.colour));
                break;
            case Shape::Circle:
                svg += QStringLiteral("  <circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"/>\n")
                           .arg(s.x)
                           .arg(s.y)
                           .arg(s.w)
                           .arg(QLatin1String(s.colour));
                break;
        }
    }
    svg += QStringLiteral("</svg>\n");
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(svg.toUtf8()) == svg.toUtf8().size();
}

bool WritePng(const QString& path, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and those outside the rounded corners are never painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The default pen would add outlines that the SVG shapes do not have.
    painter.setPen(Qt::NoPen);
    // At size 48 the factor is 0.1875: the 224 wide background becomes 42 pixels wide, starting at
    // 3.
    painter.scale(size / 256.0, size / 256.0);
    for (const Shape& s : Shapes()) {
        painter.setBrush(QColor(QLatin1String(s.colour)));
        switch (s.kind) {
            case Shape::Rounded:
                painter.drawRoundedRect(QRectF(s.x, s.y, s.w, s.h), s.radius, s.radius);
                break;
            case Shape::Rect:
                painter.drawRect(QRectF(s.x, s.y, s.w, s.h));
                break;
            case Shape::Circle:
                painter.drawEllipse(QPointF(s.x, s.y), s.w, s.w);
                break;
        }
    }
    painter.end();
    return image.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: make_icons ORDNER\n");
        return 2;
    }
    // The folder must exist already, since neither writer creates it.
    const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    bool written = WriteSvg(folder + QStringLiteral("lumoskop.svg"));
    for (int size : {48, 128, 256}) {
        // WritePng stands before && so that an earlier failure does not skip the remaining sizes,
        // yet still makes the exit code 1.
        written = WritePng(folder + QStringLiteral("lumoskop-%1.png").arg(size), size) && written;
    }
    return written ? 0 : 1;
}
