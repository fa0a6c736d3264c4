// Paints a graph scene (the report graph's rectangles, points, colours and texts, all in
// widget coordinates) with a QPainter: on the screen's frame, on a printed page and on the
// image Copy Graph hands to the clipboard.
#pragma once

#include <QFont>

#include "app/ReportGraph.h"

class QPainter;

namespace kestrion {

// The graph's three fonts, in the face of `base`, at the layout's heights.
struct structGraphFonts {
    QFont title;
    QFont axisTitle;
    QFont label;
    static structGraphFonts ForLayout(const structGraphLayout& layout, const QFont& base);
};

void PaintGraphScene(QPainter& p, const structGraphScene& scene, const structGraphFonts& fonts);

}  // namespace kestrion
