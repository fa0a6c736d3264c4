/*
 * Builds the report's six fonts from one base font and looks them up by the ReportFont enum;
 * CQtTextMeasure measures text widths in those fonts. ForLayout gives the title a height that
 * depends on the layout, gives label, value and italic one shared summary height, and gives header
 * and plain kReportHeaderFontHeight. CQtTextMeasure only keeps a reference to its
 * structReportFonts, so that set must outlive the measure.
 */
#include "ui/view/ReportFonts.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "ui/shell/QtText.h"

namespace kestrion {

namespace {

QFont MakeFont(const QFont& base, double pixelHeight, bool bold, bool italic, bool antialiased) {
    QFont font(base);
    // The height is rounded to whole pixels and kept at least 1, because QFont ignores a pixel
    // size of zero or less. For example, 13.5 becomes 14 and 0.4 becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelHeight))));
    font.setBold(bold);
    font.setItalic(italic);
    // Only the title is smoothed; the table and the panel keep crisp, unsmoothed glyphs.
    font.setStyleStrategy(antialiased ? QFont::PreferAntialias : QFont::NoAntialias);
    return font;
}

}  // namespace

structReportFonts structReportFonts::ForLayout(const structReportViewLayout& layout,
                                               const QFont& base) {
    structReportFonts f;
    // Computed once, so the label, value and italic fonts share the same height.
    const double summary = SummaryFontHeight();
    f.title = MakeFont(base, TitleFontHeight(layout), true, false, true);
    f.label = MakeFont(base, summary, true, false, false);
    f.value = MakeFont(base, summary, false, false, false);
    f.italic = MakeFont(base, summary, false, true, false);
    f.header = MakeFont(base, kReportHeaderFontHeight, true, false, false);
    f.plain = MakeFont(base, kReportHeaderFontHeight, false, false, false);
    return f;
}

const QFont& structReportFonts::Get(ReportFont which) const {
    switch (which) {
        case ReportFont::Title:
            return title;
        case ReportFont::Label:
            return label;
        case ReportFont::Value:
            return value;
        case ReportFont::Italic:
            return italic;
        case ReportFont::Header:
            return header;
        case ReportFont::Plain:
            return plain;
    }
    // Reached only when `which` holds a value outside the listed enumerators; it falls back to the
    // plain font.
    return plain;
}

double CQtTextMeasure::TextWidth(std::u16string_view text, ReportFont font) {
    // Measures in fractional pixels through QFontMetricsF, in the font the enum selects from the
    // referenced set.
    return QFontMetricsF(fonts_.Get(font)).horizontalAdvance(ToQString(text));
}

}  // namespace kestrion
