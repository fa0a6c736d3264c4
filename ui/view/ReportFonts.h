// The report view's fonts and the text measure the layout functions use with them. The
// fonts are made again at every relayout because the title's height follows the title band;
// the printout measures with the same classes, on its own fonts.
#pragma once

#include <QFont>
#include <string_view>

#include "app/ReportViewLayout.h"

namespace kestrion {

struct structReportFonts {
    QFont title;   // bold, antialiased, the title band's height / 1.2
    QFont label;   // bold, summary labels
    QFont value;   // normal, summary values
    QFont italic;  // normal weight italic: the note and the table cells
    QFont header;  // bold 16 px
    QFont plain;   // normal 16 px

    // The fonts of a layout, in the face of `base` (the platform default).
    static structReportFonts ForLayout(const structReportViewLayout& layout, const QFont& base);
    const QFont& Get(ReportFont which) const;
};

class CQtTextMeasure final : public ITextMeasure {
public:
    explicit CQtTextMeasure(const structReportFonts& fonts) : fonts_(fonts) {}
    double TextWidth(std::u16string_view text, ReportFont font) override;

private:
    const structReportFonts& fonts_;
};

}  // namespace kestrion
