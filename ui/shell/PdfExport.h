// `kestrion --export-pdf REPORT.ksr OUT.pdf`: the report's printed pages written as a PDF
// without a window (on the offscreen platform), exactly as File > Export as PDF... writes
// them. `kestrion-cli pdf` runs this.
#pragma once

#include <QString>

namespace kestrion {

// Answers the exit code: 0 written, 1 the report could not be read or the file written
// (the reason on standard error).
int ExportPdfFromCommandLine(const QString& report, const QString& output);

}  // namespace kestrion
