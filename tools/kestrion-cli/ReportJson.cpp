/*
 * Streams a loaded report as a single JSON object through JsonWriter, in a fixed key order: file
 * header and load verdict, the settings, the protocol, the store's sort state, every record, the
 * identifiers of each index, then the largest and smallest records. WriteGreat, WriteDateTime and
 * WriteRecord are the shared building blocks that the section writers and WriteReportJson call
 * after writing a key. Each value is handed to the writer as soon as it is read. The output is
 * closed only by the final Flush and newline.
 */
#include "ReportJson.h"

#include "JsonWriter.h"
#include "core/Great.h"
#include "report/ReportDocument.h"

namespace kestrion {

// Writes all five members of the number, not a formatted value, so a reader can rebuild it
// exactly; `valid` goes through Int, so it appears as a number rather than true/false.
void WriteGreat(JsonWriter& json, const CGreat& value) {
    json.BeginObject()
        .Key("mantissa")
        .Real(value.mantissa)
        .Key("exponent")
        .Int(value.exponent)
        .Key("valid")
        .Int(value.valid)
        .Key("maxDigits")
        .Int(value.maxDigits)
        .Key("lowestExponent")
        .Int(value.lowestExponent)
        .EndObject();
}

// Writes every field as an integer in a fixed order, dayOfWeek included. No check is made that the
// fields form a real date.
void WriteDateTime(JsonWriter& json, const structDateTime& time) {
    json.BeginObject()
        .Key("year")
        .Int(time.year)
        .Key("month")
        .Int(time.month)
        .Key("dayOfWeek")
        .Int(time.dayOfWeek)
        .Key("day")
        .Int(time.day)
        .Key("hour")
        .Int(time.hour)
        .Key("minute")
        .Int(time.minute)
        .Key("second")
        .Int(time.second)
        .Key("millisecond")
        .Int(time.millisecond)
        .EndObject();
}

// Opens the object itself, so the caller must already have written a key or be inside an array;
// WriteReportJson uses it both ways, for array entries and for the keyed extreme records.
void WriteRecord(JsonWriter& json, const CMeasurement& r) {
    json.BeginObject();
    json.Key("name").String(r.name);
    json.Key("comment").String(r.comment);
    json.Key("measurementType").Int(r.measurementType);
    json.Key("sensorIndex").Int(r.sensorIndex);
    json.Key("completeFlag").Int(r.completeFlag);
    json.Key("unitCode").Int(r.unitCode);
    json.Key("recordId").Int(r.recordId);
    json.Key("groupId").Int(r.groupId);
    json.Key("pairedId").Int(r.pairedId);
    json.Key("kind").Int(r.kind);
    json.Key("frequency").Int(r.frequency);
    // A bare Key followed by a nested writer: the helper supplies the value for this key.
    json.Key("time");
    WriteDateTime(json, r.time);
    json.Key("correctionReference");
    WriteGreat(json, r.correctionReference);
    json.Key("sampleValue");
    WriteGreat(json, r.sampleValue);
    json.Key("correctionKind").Int(r.correctionKind);
    json.Key("positionX");
    WriteGreat(json, r.positionX);
    json.Key("positionY");
    WriteGreat(json, r.positionY);
    json.Key("depth");
    WriteGreat(json, r.depth);
    json.Key("gridColumn").Int(r.gridColumn);
    json.Key("gridRow").Int(r.gridRow);
    json.Key("reservedFlag").Int(r.reservedFlag);
    json.Key("gpsTime");
    WriteDateTime(json, r.gpsTime);
    json.Key("latitude").Real(r.latitude);
    json.Key("longitude").Real(r.longitude);
    // One integer per element, in stored order; an empty gpsData still yields an empty array
    // rather than a missing key.
    json.Key("gpsData").BeginArray();
    for (const auto value : r.gpsData) json.Int(value);
    json.EndArray();
    json.Key("measuredValue");
    WriteGreat(json, r.measuredValue);
    json.Key("correctedValue");
    WriteGreat(json, r.correctedValue);
    json.Key("correctionFactor");
    WriteGreat(json, r.correctionFactor);
    json.Key("correctionOffset");
    WriteGreat(json, r.correctionOffset);
    json.Key("validRecord").Int(r.validRecord);
    json.Key("selected").Int(r.selected);
    json.Key("pointed").Int(r.pointed);
    json.Key("displayIndex").Int(r.displayIndex);
    json.EndObject();
}

namespace {

// The identifiers only: the keys of most entries are not kept in the index.
template <typename Index>
void WriteIndex(JsonWriter& json, const char* name, const Index& index) {
    // Identifiers appear in the order AllIds hands them to the callback; the callback returns true
    // for every one.
    json.Key(name).BeginArray();
    index.AllIds([&](std::int64_t id) {
        json.Int(id);
        return true;
    });
    json.EndArray();
}

// Every saved setting sits under its member name in one "settings" object. Nested numbers and
// times use the same shared helpers as the records, so both have the same shape.
void WriteSettings(JsonWriter& json, const CKestrionDoc& d) {
    json.Key("settings").BeginObject();
    json.Key("meterDescription").String(d.meterDescription);
    json.Key("author").String(d.author);
    json.Key("note").String(d.note);
    json.Key("reportFamily").Int(d.reportFamily);
    json.Key("sensorIndex").Int(d.sensorIndex);
    json.Key("correctionKind").Int(d.correctionKind);
    json.Key("driftCorrection").Int(d.driftCorrection);
    json.Key("sameSampleValue").Int(d.sameSampleValue);
    json.Key("containerCorrection").Int(d.containerCorrection);
    json.Key("frequencyDependent").Int(d.frequencyDependent);
    json.Key("correctionReference");
    WriteGreat(json, d.correctionReference);
    json.Key("sharedSampleValue");
    WriteGreat(json, d.sharedSampleValue);
    json.Key("containerSusceptibility");
    WriteGreat(json, d.containerSusceptibility);
    json.Key("initialDepth");
    WriteGreat(json, d.initialDepth);
    json.Key("depthIncrement");
    WriteGreat(json, d.depthIncrement);
    json.Key("maxDepth");
    WriteGreat(json, d.maxDepth);
    json.Key("gridIncrementX");
    WriteGreat(json, d.gridIncrementX);
    json.Key("gridIncrementY");
    WriteGreat(json, d.gridIncrementY);
    json.Key("gridStartX");
    WriteGreat(json, d.gridStartX);
    json.Key("gridStartY");
    WriteGreat(json, d.gridStartY);
    json.Key("gridCountX").Int(d.gridCountX);
    json.Key("gridCountY").Int(d.gridCountY);
    json.Key("autoDepth").Int(d.autoDepth);
    json.Key("autoDepthInterruption").Int(d.autoDepthInterruption);
    json.Key("autoGrid").Int(d.autoGrid);
    json.Key("reserved").Int(d.reserved);
    json.Key("created");
    WriteDateTime(json, d.created);
    json.Key("modified");
    WriteDateTime(json, d.modified);
    json.Key("graphKind").Int(d.graphKind);
    json.Key("graphColours").BeginArray();
    for (const auto colour : d.graphColours) json.Int(colour);
    json.EndArray();
    json.Key("fixedExponent").Int(d.fixedExponent);
    json.Key("digits").Int(d.digits);
    json.Key("notationKind").Int(d.notationKind);
    // Each unit entry becomes a two-key object, so the array keeps the order of `d.units`.
    json.Key("units").BeginArray();
    for (const auto& unit : d.units) {
        json.BeginObject()
            .Key("characteristic")
            .Int(unit.characteristic)
            .Key("unit")
            .Int(unit.unit)
            .EndObject();
    }
    json.EndArray();
    json.Key("columns").Int(d.columns);
    json.EndObject();
}

// Each command becomes an object in list order; only `period` is written as a real, and
// `protocolFlag` is the one boolean.
void WriteProtocol(JsonWriter& json, const structMeasurementProtocol& protocol) {
    json.Key("protocol").BeginObject();
    json.Key("commands").BeginArray();
    for (const auto& command : protocol.commands) {
        json.BeginObject()
            .Key("kind")
            .Int(command.kind)
            .Key("iterations")
            .Int(command.iterations)
            .Key("period")
            .Real(command.period)
            .EndObject();
    }
    json.EndArray();
    json.Key("totalMeasurements").Int(protocol.totalMeasurements);
    json.Key("cycles").Int(protocol.cycles);
    json.Key("protocolFlag").Bool(protocol.protocolFlag);
    json.EndObject();
}

// Fifteen index arrays, grouped under "indexes", each holding only identifiers.
void WriteIndexes(JsonWriter& json, const CMeasurementStore& s) {
    json.Key("indexes").BeginObject();
    WriteIndex(json, "nameIndex", s.NameIndex());
    WriteIndex(json, "commentIndex", s.CommentIndex());
    WriteIndex(json, "timeIndex", s.TimeIndex());
    WriteIndex(json, "dateIndex", s.DateIndex());
    WriteIndex(json, "rawIndex", s.RawIndex());
    WriteIndex(json, "correctedIndex", s.CorrectedIndex());
    WriteIndex(json, "sampleIndex", s.SampleIndex());
    WriteIndex(json, "depthIndex", s.DepthIndex());
    WriteIndex(json, "offsetIndex", s.OffsetIndex());
    WriteIndex(json, "correctionKindIndex", s.CorrectionKindIndex());
    WriteIndex(json, "positionIndex", s.PositionIndex());
    WriteIndex(json, "xIndex", s.XIndex());
    WriteIndex(json, "yIndex", s.YIndex());
    WriteIndex(json, "longitudeIndex", s.LongitudeIndex());
    WriteIndex(json, "latitudeIndex", s.LatitudeIndex());
    json.EndObject();
}

}  // namespace

// The JsonWriter stays local, so each call produces a complete, separate document on `out`.
void WriteReportJson(std::FILE* out, const CKestrionDoc& d, const structReportVerdict& verdict) {
    JsonWriter json(out);
    json.BeginObject();
    json.Key("fileVersion").Int(d.fileVersion);
    json.Key("filePlatform").Int(d.filePlatform);
    json.Key("accepted").Bool(verdict.accepted);
    // An empty message is written as JSON null rather than "", so a consumer can test for a clean
    // load without comparing strings.
    if (verdict.loadError.empty()) {
        json.Key("loadError").Null();
    } else {
        json.Key("loadError").String(verdict.loadError);
    }
    json.Key("measurementType").Int(verdict.measurementType);
    json.Key("meterTransport").Int(d.meterTransport);
    WriteSettings(json, d);
    WriteProtocol(json, d.protocol);
    // The store's sort key and direction are written before the records so a reader knows the
    // order the array follows.
    json.Key("sortKey").Int(d.store.SortKey());
    json.Key("descending").Bool(d.store.Descending());
    json.Key("records").BeginArray();
    // The store hands out a record's current display position with its copy (one copy,
    // taken again for each record: a copy takes every member).
    CMeasurement copy;
    // Only the map's key is used; the written record is the copy that GetRecord filled.
    for (const auto& [id, record] : d.store.Records()) {
        d.store.GetRecord(id, copy);
        WriteRecord(json, copy);
    }
    json.EndArray();
    WriteIndexes(json, d.store);
    json.Key("maxRecord");
    // The extremes go through WriteRecord, so they have the same shape as the entries of
    // "records".
    WriteRecord(json, d.store.MaxRecord());
    json.Key("minRecord");
    WriteRecord(json, d.store.MinRecord());
    json.EndObject();
    // Flushing first makes any text the writer still holds reach `out` before the closing newline.
    json.Flush();
    std::fputc('\n', out);
}

}  // namespace kestrion
