// The machine-readable form of a report for `kestrion-cli info --json`: every saved
// setting under its member name, the protocol, every record, every index and the two
// extreme records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrion {

class CKestrionDoc;
class CGreat;
class JsonWriter;
struct structDateTime;
class CMeasurement;

struct structReportVerdict {
    bool accepted = false;
    std::u16string loadError;  // empty when the file was read cleanly
    std::int64_t measurementType = -1;
};

// Writes the report's JSON document, and a newline after it, to `out` as it goes: a record
// is written as soon as it is formatted, so a full report never stands in memory as text.
void WriteReportJson(std::FILE* out, const CKestrionDoc& document,
                     const structReportVerdict& verdict);

void WriteGreat(JsonWriter& json, const CGreat& value);
void WriteDateTime(JsonWriter& json, const structDateTime& time);
void WriteRecord(JsonWriter& json, const CMeasurement& record);

}  // namespace kestrion
