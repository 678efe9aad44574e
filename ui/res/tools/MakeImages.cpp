// Draws the program's pictures into PNG files, and the application icon also as SVG and at every
// size of the desktop's icon theme. Run once by hand when a picture changes; the files are what
// the build uses. Usage: tarvex_make_images <ui/res folder> <packaging folder>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QSvgGenerator>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int INPUT_SIZE = 24;  // input pictures 135 and 136
constexpr int OUTPUT_SIZE = 32; // output icons 137, 139 and 141
// The input pictures and output icons are also drawn at twice their size (name@2x.png), from
// the same vectors, for screens with twice the pixels.
constexpr int DOUBLE = 2;
constexpr int APP_SMALL = 48; // application icon, both sizes
constexpr int APP_LARGE = 64;
// The application icon is drawn on a 64-unit square; the desktop's theme takes these sizes.
constexpr int APP_DESIGN = 64;
constexpr int THEME_SIZES[] = {16, 32, 48, 64, 128, 256};

const QColor GREEN{40, 170, 60};
const QColor RED{215, 40, 40};
const QColor BLUE{40, 95, 200};
const QColor QUESTION_RED{235, 20, 20};

// A bold sans outline of `text`, scaled to fit `box` keeping its proportions and centred there.
QPainterPath FittedText(const QString& text, const QRectF& box) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    const qreal scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform transform;
    transform.translate(box.center().x(), box.center().y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform.map(path);
}

// A square tile with a soft top light, a darker rim and a thin inner highlight.
void DrawTile(QPainter& painter, const QRectF& rect, const QColor& base, qreal radius) {
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0.0, base.lighter(135));
    fill.setColorAt(0.5, base);
    fill.setColorAt(1.0, base.darker(125));
    painter.setPen(QPen(base.darker(190), 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1, radius - 1);
}

QImage NewImage(int size, bool opaque) {
    QImage image(size, size, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(opaque ? Qt::white : Qt::transparent);
    return image;
}

// An input picture: a full tile with one digit, opaque like a bitmap; `scale` times its size.
QImage InputPicture(const QColor& base, const QString& digit, int scale) {
    QImage image = NewImage(INPUT_SIZE * scale, true);
    // A bitmap has no transparency: the corners take the rim's colour.
    image.fill(base.darker(190));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    DrawTile(painter, QRectF(0, 0, INPUT_SIZE, INPUT_SIZE), base, 2);
    const QRectF box(7, 5, 10, 14);
    painter.fillPath(FittedText(digit, box), Qt::black);
    return image;
}

// An output icon: a tile with a word in black, or a red question mark with a white rim so it
// stands out on blue. The tile leaves a thin transparent margin, so that the button's own face
// -- raised, or sunken while the button is pressed -- still shows around it.
constexpr qreal OUTPUT_MARGIN = 2;

QImage OutputIcon(const QColor& base, const QString& text, bool question, int scale) {
    QImage image = NewImage(OUTPUT_SIZE * scale, false);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QRectF tile(OUTPUT_MARGIN, OUTPUT_MARGIN, OUTPUT_SIZE - 2 * OUTPUT_MARGIN,
                      OUTPUT_SIZE - 2 * OUTPUT_MARGIN);
    DrawTile(painter, tile, base, 4);
    if (question) {
        const QPainterPath mark = FittedText(text, QRectF(10, 6, 12, 20));
        painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
        painter.fillPath(mark, QUESTION_RED);
    } else {
        const qreal width = text.size() > 2 ? 22 : 17;
        const QRectF box((OUTPUT_SIZE - width) / 2, 11, width, 10);
        painter.fillPath(FittedText(text, box), Qt::black);
    }
    return image;
}

// The application icon: a small green circuit board with a chip and a row of status lights, on
// a square of APP_DESIGN units. Painted as vectors for each target, never scaled from pixels, so
// the edges stay sharp at every size.
void PaintAppIcon(QPainter& painter) {
    // Board.
    const QRectF board(3, 3, 58, 58);
    QLinearGradient pcb(board.topLeft(), board.bottomRight());
    pcb.setColorAt(0.0, QColor(40, 130, 80));
    pcb.setColorAt(1.0, QColor(18, 80, 45));
    painter.setPen(QPen(QColor(10, 50, 28), 1.5));
    painter.setBrush(pcb);
    painter.drawRoundedRect(board, 8, 8);

    // Traces from the chip's pins to the edge.
    painter.setPen(QPen(QColor(215, 180, 90), 1.6, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        const qreal y = 30 + i * 6.5;
        painter.drawLine(QPointF(8, y), QPointF(20, y));
        painter.drawLine(QPointF(44, y), QPointF(56, y));
    }
    painter.setBrush(QColor(215, 180, 90));
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        const qreal y = 30 + i * 6.5;
        painter.drawEllipse(QPointF(8, y), 1.9, 1.9);
        painter.drawEllipse(QPointF(56, y), 1.9, 1.9);
    }

    // Chip with its pins.
    painter.setBrush(QColor(190, 190, 195));
    for (int i = 0; i < 4; ++i) {
        const qreal y = 28.8 + i * 6.5;
        painter.drawRect(QRectF(19, y, 4, 2.4));
        painter.drawRect(QRectF(41, y, 4, 2.4));
    }
    QLinearGradient chip(QPointF(0, 25), QPointF(0, 55));
    chip.setColorAt(0.0, QColor(70, 70, 78));
    chip.setColorAt(1.0, QColor(25, 25, 30));
    painter.setBrush(chip);
    painter.setPen(QPen(QColor(10, 10, 12), 1.0));
    painter.drawRoundedRect(QRectF(22, 25, 20, 30), 2, 2);
    painter.setBrush(QColor(120, 120, 128));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(26.5, 29.5), 1.6, 1.6);

    // Status lights: on, off, on, as the panel shows its outputs.
    const QColor lights[] = {QColor(60, 230, 80), QColor(240, 50, 40), QColor(60, 230, 80)};
    for (int i = 0; i < 3; ++i) {
        const QPointF centre(17 + i * 15, 14);
        QRadialGradient glow(centre + QPointF(-1.2, -1.2), 5.5);
        glow.setColorAt(0.0, lights[i].lighter(170));
        glow.setColorAt(0.6, lights[i]);
        glow.setColorAt(1.0, lights[i].darker(160));
        painter.setBrush(glow);
        painter.setPen(QPen(QColor(10, 40, 20), 1.0));
        painter.drawEllipse(centre, 5, 5);
    }
}

QImage AppIcon(int size) {
    QImage image = NewImage(size, false);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(static_cast<qreal>(size) / APP_DESIGN, static_cast<qreal>(size) / APP_DESIGN);
    PaintAppIcon(painter);
    return image;
}

bool SaveAppSvg(const QString& path) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(APP_DESIGN, APP_DESIGN));
    svg.setViewBox(QRect(0, 0, APP_DESIGN, APP_DESIGN));
    svg.setTitle(QStringLiteral("Tarvex"));
    svg.setDescription(QStringLiteral("Tarvex application icon"));
    QPainter painter;
    if (!painter.begin(&svg)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    PaintAppIcon(painter);
    return painter.end();
}

bool Save(const QImage& image, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name);
    if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <ui/res folder> <packaging folder>\n", argv[0]);
        return 2;
    }
    const QString res = QString::fromLocal8Bit(argv[1]);
    const QString packaging = QString::fromLocal8Bit(argv[2]);
    bool ok = true;
    for (const int scale : {1, DOUBLE}) {
        const QString suffix = scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png");
        ok &= Save(InputPicture(GREEN, QStringLiteral("0"), scale), res, "di_off" + suffix);
        ok &= Save(InputPicture(RED, QStringLiteral("1"), scale), res, "di_on" + suffix);
        ok &= Save(OutputIcon(RED, QStringLiteral("OFF"), false, scale), res, "do_off" + suffix);
        ok &= Save(OutputIcon(GREEN, QStringLiteral("ON"), false, scale), res, "do_on" + suffix);
        ok &= Save(OutputIcon(BLUE, QStringLiteral("?"), true, scale), res, "do_unknown" + suffix);
    }
    ok &= Save(AppIcon(APP_SMALL), res, QStringLiteral("tarvex_48.png"));
    ok &= Save(AppIcon(APP_LARGE), res, QStringLiteral("tarvex_64.png"));
    // The desktop's icon theme (hicolor): one PNG a size and the scalable SVG.
    const QString theme = QDir(packaging).filePath(QStringLiteral("icons/hicolor"));
    for (const int size : THEME_SIZES) {
        ok &= Save(AppIcon(size), theme, QStringLiteral("%1x%1/apps/tarvex.png").arg(size));
    }
    const QString scalable = QDir(theme).filePath(QStringLiteral("scalable/apps"));
    ok &= QDir().mkpath(scalable) &&
          SaveAppSvg(QDir(scalable).filePath(QStringLiteral("tarvex.svg")));
    return ok ? 0 : 1;
}
