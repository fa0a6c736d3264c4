/*
 * Reads and writes the report file. WriteReport emits a 100-byte blank-padded text header, the
 * protocol flag and the settings in one fixed order, then passes the archive to the measurement
 * store. ReadReport uses the first byte to tell a headed file from a header-less one, parses
 * version and platform from the header, and sends the body to the PC or the CE reader, whose
 * orders of settings differ. It then adjusts column bits for old versions. Every count read from
 * the file passes CheckedCount before it sizes a vector. The fileVersion and filePlatform that the
 * reader sets from the header also choose the store's own layout, so they must be set before the
 * body is read.
 */
#include "report/ReportFile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/Catalogues.h"
#include "core/DateTimeArchive.h"
#include "report/ReportDocument.h"

namespace kestrion {

namespace {

// Header keys; GetHeaderValue takes the text after one of them up to the next ';'.
constexpr std::string_view kVersionKey = "Version=";
constexpr std::string_view kPlatformKey = "Platform=";
// Minimum bytes per item, used only to bound a count against the bytes that remain, never to read.
constexpr std::size_t kCommandBytes = 12;  // period, iterations, kind
constexpr std::size_t kUnitPairBytes = 8;  // characteristic, unit

// Settings that are 64-bit in memory are stored as their low 32 bits.
std::int32_t Low32(std::int64_t value) {
    // Going through uint32 keeps the low 32 bits modulo 2^32, so 0x100000005 becomes 5 and
    // 4294967295 becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// A decimal number the way the C library's atoi reads one: leading blanks, a sign, then
// digits up to the first other character; no digits read as 0. Saturates instead of
// overflowing, so that an absurd header cannot produce undefined behaviour.
std::int64_t ParseDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Clamped at 2^31, one past the int32 maximum, so "99999999999" gives 2147483648 and with
        // a '-' gives -2147483648; later digits are still consumed.
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), kLimit + 1);
    }
    // The result lies between -2^31 and 2^31; " -7x" gives -7 and "abc" gives 0.
    return negative ? -value : value;
}

// A count read from the file, refused when negative or when its items cannot fit in
// the bytes that remain: a damaged count must never size an allocation.
std::size_t CheckedCount(const CArchive& archive, std::int32_t count, std::size_t bytesEach,
                         const char* what) {
    if (count < 0) {
        throw CArchiveException(
            CArchiveException::Cause::BadFormat,
            std::string("The file is damaged: it gives a negative number of ") + what + ".");
    }
    const auto n = static_cast<std::size_t>(count);
    // Dividing instead of multiplying n by bytesEach cannot overflow: with 100 bytes left and 8
    // bytes each, 12 pairs pass and 13 throw.
    if (n > archive.Remaining() / bytesEach) {
        throw CArchiveException(CArchiveException::Cause::EndOfFile,
                                "The file is damaged or incomplete: it announces " +
                                    std::to_string(n) + " " + what + " but only " +
                                    std::to_string(archive.Remaining()) + " bytes remain.");
    }
    return n;
}

void WriteGreat(CArchive& archive, const CGreat& value) {
    // Serialize is called on a copy so the const argument stays untouched; ReadGreat uses the same
    // member, so the archive decides the direction.
    CGreat copy(value);
    copy.Serialize(archive);
}

void ReadGreat(CArchive& archive, CGreat& value) {
    value.Serialize(archive);
}

void WriteUnits(CArchive& archive, const std::vector<structMeasureUnit>& units) {
    // The pair count comes first, then each pair as two int32 values, which is the layout
    // ReadUnits expects.
    archive.WriteInt32(static_cast<std::int32_t>(units.size()));
    for (const structMeasureUnit& pair : units) {
        archive.WriteInt32(Low32(pair.characteristic));
        archive.WriteInt32(Low32(pair.unit));
    }
}

void ReadUnits(CArchive& archive, std::vector<structMeasureUnit>& units) {
    const std::size_t count =
        CheckedCount(archive, archive.ReadInt32(), kUnitPairBytes, "unit pairs");
    // Filled in a local vector and moved in only at the end, so a read that throws midway leaves
    // units as they were.
    std::vector<structMeasureUnit> read(count);
    for (structMeasureUnit& pair : read) {
        pair.characteristic = archive.ReadInt32();
        pair.unit = archive.ReadInt32();
    }
    units = std::move(read);
}

// Items 3 to 6 (C1 to C4 on CE): cycles, total, the commands. A CE period is truncated to
// whole milliseconds.
void ReadProtocolBody(CArchive& archive, structMeasurementProtocol& protocol, bool truncatePeriod) {
    protocol.cycles = archive.ReadInt32();
    protocol.totalMeasurements = archive.ReadInt32();
    const std::size_t count =
        CheckedCount(archive, archive.ReadInt32(), kCommandBytes, "protocol commands");
    std::vector<structCommand> commands(count);
    for (structCommand& command : commands) {
        const float period = archive.ReadReal32();
        // With truncation a stored 250.6 becomes 250.0; PC files keep 250.6.
        command.period = truncatePeriod ? std::trunc(period) : period;
        command.iterations = archive.ReadInt32();
        command.kind = archive.ReadInt32();
        // The file holds no reserved field, so it is zeroed on every read.
        command.reserved = 0;
    }
    protocol.commands = std::move(commands);
}

// Items 3 to 29 of the PC form; version -1 (no header) has no frequency-dependent setting.
void ReadPcBody(CArchive& archive, CKestrionDoc& doc, structReportReadResult& result,
                const ReadProgress& progress) {
    // Same order as WriteReport from the protocol onward; a change to either function must be
    // mirrored in the other.
    ReadProtocolBody(archive, doc.protocol, false);
    doc.meterDescription = archive.ReadString();
    doc.meterTransport = archive.ReadInt32();
    doc.author = archive.ReadString();
    doc.note = archive.ReadString();
    doc.reportFamily = archive.ReadInt32();
    // Goes to the result, not the document, so the caller can apply it only after the whole file
    // has been read.
    result.measurementType = archive.ReadInt32();
    doc.sensorIndex = archive.ReadInt32();
    ReadUnits(archive, doc.units);
    doc.correctionKind = archive.ReadInt32();
    doc.driftCorrection = archive.ReadInt32();
    doc.sameSampleValue = archive.ReadInt32();
    doc.containerCorrection = archive.ReadInt32();
    // Only header-less files (version -1) lack this int32; for them the setting becomes 0.
    doc.frequencyDependent = doc.fileVersion != -1 ? archive.ReadInt32() : 0;
    // The ten values are read in the order WriteReport writes them.
    for (CGreat* value :
         {&doc.correctionReference, &doc.sharedSampleValue, &doc.containerSusceptibility,
          &doc.initialDepth, &doc.depthIncrement, &doc.maxDepth, &doc.gridIncrementX,
          &doc.gridIncrementY, &doc.gridStartX, &doc.gridStartY}) {
        ReadGreat(archive, *value);
    }
    for (std::int32_t* value : {&doc.gridCountX, &doc.gridCountY, &doc.autoDepth,
                                &doc.autoDepthInterruption, &doc.autoGrid, &doc.reserved}) {
        *value = archive.ReadInt32();
    }
    ReadShortDateTime(archive, doc.created);
    ReadShortDateTime(archive, doc.modified);
    // The short form stores no weekday: a new document's (today's) must not stay.
    doc.created.dayOfWeek = 0;
    doc.modified.dayOfWeek = 0;
    doc.graphKind = archive.ReadInt32();
    // One uint32 per element of graphColours; the array size sets the count, as in the write loop.
    for (std::uint32_t& colour : doc.graphColours) colour = archive.ReadUInt32();
    doc.columns = archive.ReadInt32();
    doc.fixedExponent = archive.ReadInt32();
    doc.digits = archive.ReadInt32();
    doc.notationKind = archive.ReadInt32();
    // The store picks its layout from the version and platform taken from the header.
    doc.store.Serialize(archive, doc.fileVersion, doc.filePlatform, progress);
}

// Items C1 to C29. A CE file has no meter description, transport, author or reserved
// setting: those keep their values.
void ReadCeBody(CArchive& archive, CKestrionDoc& doc, structReportReadResult& result,
                const ReadProgress& progress) {
    ReadProtocolBody(archive, doc.protocol, true);
    archive.ReadString();  // a title the program never showed
    doc.note = archive.ReadString();
    doc.reportFamily = archive.ReadInt32();
    doc.sensorIndex = archive.ReadInt32();
    // An int32 the CE form stores here is read only to stay in position.
    archive.ReadInt32();
    doc.correctionKind = archive.ReadInt32();
    doc.driftCorrection = archive.ReadInt32();
    doc.sameSampleValue = archive.ReadInt32();
    // CE stores frequencyDependent before containerCorrection, the reverse of the PC order.
    doc.frequencyDependent = archive.ReadInt32();
    doc.containerCorrection = archive.ReadInt32();
    for (CGreat* value :
         {&doc.correctionReference, &doc.sharedSampleValue, &doc.containerSusceptibility}) {
        ReadGreat(archive, *value);
    }
    doc.autoGrid = archive.ReadInt32();
    // Another int32 of the CE form, read and dropped to keep the position.
    archive.ReadInt32();
    for (CGreat* value :
         {&doc.gridIncrementX, &doc.gridIncrementY, &doc.gridStartX, &doc.gridStartY}) {
        ReadGreat(archive, *value);
    }
    doc.gridCountX = archive.ReadInt32();
    doc.gridCountY = archive.ReadInt32();
    doc.autoDepthInterruption = archive.ReadInt32();
    doc.autoDepth = archive.ReadInt32();
    for (CGreat* value : {&doc.initialDepth, &doc.depthIncrement, &doc.maxDepth}) {
        ReadGreat(archive, *value);
    }
    doc.columns = archive.ReadInt32();
    doc.fixedExponent = archive.ReadInt32();
    doc.digits = archive.ReadInt32();
    doc.notationKind = archive.ReadInt32();
    // In CE the measurement type and the unit pairs come after the number format settings, not
    // after the note.
    result.measurementType = archive.ReadInt32();
    ReadUnits(archive, doc.units);
    doc.graphKind = archive.ReadInt32();
    doc.graphColours[kGraphColourBackground] = archive.ReadUInt32();
    archive.ReadUInt32();  // the axis colour the handheld kept is replaced by black
    doc.graphColours[kGraphColourLowest] = archive.ReadUInt32();
    doc.graphColours[kGraphColourHighest] = archive.ReadUInt32();
    // The handheld's screen colours are unreadable on a desktop graph.
    doc.graphColours[kGraphColourPlot] = static_cast<std::uint32_t>(kColourRed);
    doc.graphColours[kGraphColourAxis] = static_cast<std::uint32_t>(kColourBlack);
    ReadShortDateTime(archive, doc.created);
    ReadShortDateTime(archive, doc.modified);
    // The short form stores no weekday: a new document's (today's) must not stay.
    doc.created.dayOfWeek = 0;
    doc.modified.dayOfWeek = 0;
    // Store reading is the same as for PC; the store receives kPlatformCE and the version.
    doc.store.Serialize(archive, doc.fileVersion, doc.filePlatform, progress);
}

bool IsKnownVersion(std::int64_t version) {
    // Inclusive range: 0, 6 and the saturated 2147483648 all fail.
    return version >= 1 && version <= 5;
}

}  // namespace

std::string BuildHeader() {
    // With version 5 the text is 22 characters, so resize adds 78 blanks to reach 100.
    std::string header = std::string(kVersionKey) + std::to_string(kReportWriteVersion) + ";" +
                         std::string(kPlatformKey) + "PC" + ";";
    header.resize(kReportHeaderSize, ' ');
    return header;
}

bool GetHeaderValue(std::string_view header, std::string_view key, std::string& value) {
    // Only the first occurrence counts. In "Version=5;Platform=PC;" the key "Platform=" sits at
    // index 10, so the value is "PC".
    const std::size_t at = header.find(key);
    if (at == std::string_view::npos)
        return false;
    const std::string_view rest = header.substr(at + key.size());
    const std::size_t end = rest.find(';');
    if (end == std::string_view::npos)
        return false;
    value = std::string(rest.substr(0, end));
    return true;
}

void WriteReport(CArchive& archive, CKestrionDoc& doc) {
    // Set before the dates are written, so the file records the time of this save and the document
    // keeps it.
    doc.modified = CurrentUtcTime();

    const std::string header = BuildHeader();
    // Raw bytes with no length prefix; the reader takes exactly kReportHeaderSize bytes.
    archive.WriteBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(header.data()), header.size()));
    // The flag follows the header directly, where ReadReport reads it.
    archive.WriteFlag(doc.protocol.protocolFlag);
    archive.WriteInt32(Low32(doc.protocol.cycles));
    archive.WriteInt32(Low32(doc.protocol.totalMeasurements));
    // Three fields per command, 12 bytes, matching kCommandBytes; the reserved member is not
    // written.
    archive.WriteInt32(static_cast<std::int32_t>(doc.protocol.commands.size()));
    for (const structCommand& command : doc.protocol.commands) {
        archive.WriteReal32(command.period);
        archive.WriteInt32(Low32(command.iterations));
        archive.WriteInt32(Low32(command.kind));
    }
    archive.WriteString(doc.meterDescription);
    archive.WriteInt32(Low32(doc.meterTransport));
    archive.WriteString(doc.author);
    archive.WriteString(doc.note);
    archive.WriteInt32(Low32(doc.reportFamily));
    archive.WriteInt32(Low32(doc.measurementType));
    archive.WriteInt32(Low32(doc.sensorIndex));
    WriteUnits(archive, doc.units);
    archive.WriteInt32(Low32(doc.correctionKind));
    archive.WriteInt32(doc.driftCorrection);
    archive.WriteInt32(doc.sameSampleValue);
    archive.WriteInt32(doc.containerCorrection);
    // Always written, because any headed PC version reads it.
    archive.WriteInt32(doc.frequencyDependent);
    for (const CGreat* value :
         {&doc.correctionReference, &doc.sharedSampleValue, &doc.containerSusceptibility,
          &doc.initialDepth, &doc.depthIncrement, &doc.maxDepth, &doc.gridIncrementX,
          &doc.gridIncrementY, &doc.gridStartX, &doc.gridStartY}) {
        WriteGreat(archive, *value);
    }
    for (std::int32_t value : {doc.gridCountX, doc.gridCountY, doc.autoDepth,
                               doc.autoDepthInterruption, doc.autoGrid, doc.reserved}) {
        archive.WriteInt32(value);
    }
    WriteShortDateTime(archive, doc.created);
    WriteShortDateTime(archive, doc.modified);
    archive.WriteInt32(Low32(doc.graphKind));
    for (std::uint32_t colour : doc.graphColours) archive.WriteUInt32(colour);
    archive.WriteInt32(Low32(doc.columns));
    archive.WriteInt32(Low32(doc.fixedExponent));
    archive.WriteInt32(Low32(doc.digits));
    archive.WriteInt32(Low32(doc.notationKind));
    // The header just written says version 5 of PC, so the store writes that form whatever
    // the document last read.
    doc.store.Serialize(archive, kReportWriteVersion, kPlatformPC);
}

structReportReadResult ReadReport(CArchive& archive, CKestrionDoc& doc,
                                  const ReadProgress& progress) {
    structReportReadResult result;
    // Defaults that a header-less file, or a header without the keys, leaves in place.
    doc.fileVersion = -1;
    doc.filePlatform = kPlatformUnknown;

    // A headed file starts with 'V'; in an older file this byte is the protocol flag.
    const std::uint8_t first = archive.ReadByte();
    if (first == 'V') {
        // The 'V' already consumed goes in front of the next 99 bytes to rebuild the whole header.
        std::string header(kReportHeaderSize, '\0');
        header[0] = 'V';
        archive.ReadBytes(
            std::span(reinterpret_cast<std::uint8_t*>(header.data()) + 1, kReportHeaderSize - 1));
        doc.protocol.protocolFlag = archive.ReadFlag();
        std::string value;
        if (GetHeaderValue(header, kVersionKey, value)) {
            // "Version=5;" gives 5, while "Version=abc;" gives 0, which is not a known version, so
            // no settings are read.
            doc.fileVersion = ParseDecimal(value);
        }
        // Any other platform value leaves kPlatformUnknown, so a known version is then read as PC.
        if (GetHeaderValue(header, kPlatformKey, value)) {
            if (value == "PC") {
                doc.filePlatform = kPlatformPC;
            } else if (value == "CE") {
                doc.filePlatform = kPlatformCE;
            }
        }
    } else {
        // Files from before the header: the first byte already is the protocol flag.
        doc.protocol.protocolFlag = first != 0;
    }

    // A CE file is read only when its version is 1 to 5; otherwise versionReadable stays false and
    // the body is skipped.
    if (doc.filePlatform == kPlatformCE) {
        if (IsKnownVersion(doc.fileVersion)) {
            ReadCeBody(archive, doc, result, progress);
            result.versionReadable = true;
            if (doc.fileVersion == 1) {
                // The first handheld files had no comment column and showed the GPS
                // columns only together.
                doc.columns |= kColumnComment;
                // Latitude alone, longitude alone, or both all end with both bits set.
                if ((doc.columns & (kColumnLatitude | kColumnLongitude)) != 0) {
                    doc.columns |= kColumnLatitude | kColumnLongitude;
                }
            }
        }
    } else if (doc.fileVersion == -1 || IsKnownVersion(doc.fileVersion)) {
        ReadPcBody(archive, doc, result, progress);
        result.versionReadable = true;
    }

    // Up to version 2 the bit 0x0400 named the comment column.
    if (doc.fileVersion <= 2 && doc.filePlatform == kPlatformPC &&
        (doc.columns & kColumnLatitude) != 0) {
        doc.columns = (doc.columns & ~kColumnLatitude) | kColumnComment;
    }

    // A store error counts as a repair only when the settings were actually read.
    result.storeRepaired = result.versionReadable && doc.store.LoadError();
    result.accepted = result.versionReadable && !result.storeRepaired;
    return result;
}

}  // namespace kestrion
