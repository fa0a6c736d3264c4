/*
 * Turns a prepared graph scene into QPainter calls in a fixed order, so that each layer lies on
 * the ones before it. The order is the background, then the cells, curve and crosshair (clipped to
 * the plot), then axes, arrows, legend swatches and texts. The fonts come from
 * structGraphFonts::ForLayout, built from the layout's pixel heights, so one scene paints alike on
 * a widget, a page or an image. The painter's state is saved on entry and restored on exit.
 */
#include "ui/view/GraphPainter.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

// The low byte is red, the next byte green and the third blue: 0x0000FF gives pure red and
// 0xFF0000 pure blue. Any top byte is ignored.
QColor Colour(std::uint32_t rgb) {
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>((rgb >> 16) & 0xFF));
}

// A rectangle whose right lies left of its left, or whose bottom lies above its top, becomes empty
// instead of having a negative size.
QRect ToQRect(const structViewRect& r) {
    return QRect(r.left, r.top, std::max(r.Width(), 0), std::max(r.Height(), 0));
}

// Scene coordinates stay far inside 32 bits (the zoom is capped); the cast only narrows.
QPoint ToQPoint(const structPixel& pixel) {
    return QPoint(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
}

QFont SizedFont(const QFont& base, double height, bool bold) {
    QFont font(base);
    // Heights are rounded to whole pixels and kept at 1 or more. A layout height of 0.4 rounds to
    // 0 and becomes 1, because Qt does not take a pixel size of 0.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(height))));
    font.setBold(bold);
    return font;
}

}  // namespace

structGraphFonts structGraphFonts::ForLayout(const structGraphLayout& layout, const QFont& base) {
    return {SizedFont(base, layout.titleFontHeight, true),
            SizedFont(base, layout.axisTitleFontHeight, true),
            SizedFont(base, layout.labelFontHeight, false)};
}

void PaintGraphScene(QPainter& p, const structGraphScene& scene, const structGraphFonts& fonts) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(ToQRect(scene.area), Colour(scene.background));

    // What lies on the plot is clipped to it: a zoomed plot shows only its window.
    p.save();
    p.setClipRect(ToQRect(scene.plot));
    for (const structGraphFill& cell : scene.cells) {
        const QRect rect = ToQRect(cell.rect);
        p.fillRect(rect, Colour(cell.colour));
    }
    // A pen of width 0 is cosmetic: it is one device pixel wide at any scale, on screen or on
    // paper.
    p.setPen(QPen(Colour(scene.curveColour), 0));
    for (const std::vector<structPixel>& run : scene.curve) {
        QPolygon line;
        line.reserve(static_cast<qsizetype>(run.size()));
        for (const structPixel& pixel : run) line << ToQPoint(pixel);
        // A run of a single pixel is drawn as a point, because a polyline needs two points before
        // it shows anything.
        if (line.size() == 1)
            p.drawPoint(line.front());
        else
            p.drawPolyline(line);
    }
    for (const structGraphLine& line : scene.crosshair) {
        p.setPen(QPen(Colour(line.colour), 0, line.dotted ? Qt::DotLine : Qt::SolidLine));
        p.drawLine(ToQPoint(line.from), ToQPoint(line.to));
    }
    p.restore();

    for (const structGraphLine& line : scene.axes) {
        p.setPen(QPen(Colour(line.colour), 0, line.dotted ? Qt::DotLine : Qt::SolidLine));
        p.drawLine(ToQPoint(line.from), ToQPoint(line.to));
    }
    for (const structGraphArrow& arrow : scene.arrows) {
        const QPoint corners[3] = {ToQPoint(arrow.corners[0]), ToQPoint(arrow.corners[1]),
                                   ToQPoint(arrow.corners[2])};
        p.setPen(QPen(Colour(arrow.colour), 0));
        p.setBrush(Colour(arrow.colour));
        p.drawPolygon(corners, 3);
    }
    // The arrows' fill brush is dropped here so that later drawing with this painter is not
    // filled.
    p.setBrush(Qt::NoBrush);
    for (const structGraphFill& fill : scene.legend)
        p.fillRect(ToQRect(fill.rect), Colour(fill.colour));

    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Every text is centred vertically in its box. Where whiteBox is set, the box is first painted
    // white so the text stands clear of the lines and cells behind it.
    for (const structGraphText& text : scene.texts) {
        const QRect box = ToQRect(text.box);
        if (text.whiteBox)
            p.fillRect(box, Qt::white);
        switch (text.font) {
            case GraphFont::Title:
                p.setFont(fonts.title);
                break;
            case GraphFont::AxisTitle:
                p.setFont(fonts.axisTitle);
                break;
            case GraphFont::Label:
                p.setFont(fonts.label);
                break;
        }
        Qt::Alignment align = Qt::AlignVCenter;
        if (text.align == GraphAlign::Left)
            align |= Qt::AlignLeft;
        else if (text.align == GraphAlign::Right)
            align |= Qt::AlignRight;
        else
            align |= Qt::AlignHCenter;
        p.setPen(Colour(text.colour));
        p.drawText(box, align | Qt::TextSingleLine, ToQString(text.text));
    }
    p.restore();
}

}  // namespace kestrion
