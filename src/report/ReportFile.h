// The report file (".ksr"): the writer, which always produces version 5 of platform "PC",
// and the reader, which also takes the older PC versions 1 to 5, the early header-less
// files and the files of platform "CE" (versions 1 to 5, their own order of settings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/MeasurementStore.h"

namespace kestrion {

class CArchive;
class CKestrionDoc;

inline constexpr std::size_t kReportHeaderSize = 100;
inline constexpr std::int64_t kReportWriteVersion = 5;
inline constexpr std::int64_t kPlatformUnknown = -1;
inline constexpr std::int64_t kPlatformPC = 1;
inline constexpr std::int64_t kPlatformCE = 2;
inline constexpr std::u16string_view kReportExtension = u".ksr";

// The 100-byte header of the files the writer produces: "Version=5;Platform=PC;" padded
// with blanks.
std::string BuildHeader();

// The value of `key` in a header text: the text between the first occurrence of the key
// and the next ";". False (value untouched) without the key or without a ";" after it.
bool GetHeaderValue(std::string_view header, std::string_view key, std::string& value);

// What the reader made of a file.
struct structReportReadResult {
    // The header named a version the reader knows, so the settings were read.
    bool versionReadable = false;
    // The store section was inconsistent; its indexes were rebuilt from the records.
    bool storeRepaired = false;
    // Readable and consistent: the whole report was taken from the file.
    bool accepted = false;
    // The measurement type the file stores; -1 when the settings were not read.
    std::int64_t measurementType = -1;
};

// Writes the whole report: `modified` becomes the current UTC time, then the header,
// the settings, the protocol and the store section follow. The document's `fileVersion`
// and `filePlatform` are passed to the store (saving sets them to 5 and PC first).
void WriteReport(CArchive& archive, CKestrionDoc& document);

// Reads a whole report into `document` (normally a freshly constructed one). Every count
// and length is checked against the bytes that remain; a file that ends early or holds an
// impossible count raises CArchiveException and leaves the document partly filled, so the
// caller must then discard it. The process-wide measurement type is not touched: the
// value read is handed back for the caller to apply once the whole file was read.
// `progress`, when given, is told now and then how far the reader has come.
structReportReadResult ReadReport(CArchive& archive, CKestrionDoc& document,
                                  const ReadProgress& progress = {});

}  // namespace kestrion
