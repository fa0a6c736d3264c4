// The two forms in which report files store a date-time record: the short form of settings
// and record times (seven fields, no day of the week) and the full form of GPS fixes and
// index keys (the record's own eight fields in order).
#pragma once

#include "platform/SystemTime.h"

namespace kestrion {

class CArchive;

// Day, hour, millisecond, minute, month, second, year.
void WriteShortDateTime(CArchive& archive, const structDateTime& time);
// Reads the short form; the day of the week is not stored and keeps its previous value.
void ReadShortDateTime(CArchive& archive, structDateTime& time);

// Year, month, day of week, day, hour, minute, second, millisecond.
void WriteFullDateTime(CArchive& archive, const structDateTime& time);
void ReadFullDateTime(CArchive& archive, structDateTime& time);

}  // namespace kestrion
