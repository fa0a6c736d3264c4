/*
 * Stores and loads date-time records as unsigned 16-bit fields in a fixed order for each form.
 * Each reader lists the fields in the same order as its writer; otherwise the fields of a file
 * land in the wrong members.
 */
#include "core/DateTimeArchive.h"

#include <cstdint>
#include <initializer_list>

#include "core/Archive.h"

namespace kestrion {

void WriteShortDateTime(CArchive& archive, const structDateTime& t) {
    for (std::uint16_t field : {t.day, t.hour, t.millisecond, t.minute, t.month, t.second, t.year})
        archive.WriteUInt16(field);
}

// The day of the week is left untouched. A short archive throws partway, after some fields are
// already set.
void ReadShortDateTime(CArchive& archive, structDateTime& t) {
    for (std::uint16_t* field :
         {&t.day, &t.hour, &t.millisecond, &t.minute, &t.month, &t.second, &t.year})
        *field = archive.ReadUInt16();
}

void WriteFullDateTime(CArchive& archive, const structDateTime& t) {
    for (std::uint16_t field :
         {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.millisecond})
        archive.WriteUInt16(field);
}

void ReadFullDateTime(CArchive& archive, structDateTime& t) {
    for (std::uint16_t* field :
         {&t.year, &t.month, &t.dayOfWeek, &t.day, &t.hour, &t.minute, &t.second, &t.millisecond})
        *field = archive.ReadUInt16();
}

}  // namespace kestrion
