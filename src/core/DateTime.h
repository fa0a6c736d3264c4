// Date-time keys of the measurement store's indexes. Both compare the full date and time
// through the 64-bit file time; they differ only in how the indexes treat equal keys.
#pragma once

#include "platform/SystemTime.h"

namespace kestrion {

// The file time of a record, or 0 for a record outside the calendar (such records sort
// before every real time and compare equal to each other).
FileTime SortableFileTime(const structDateTime& time);

class CTimeEx {
public:
    CTimeEx() = default;
    explicit CTimeEx(const structDateTime& t) : time(t) {}
    bool operator<(const CTimeEx& other) const {
        return SortableFileTime(time) < SortableFileTime(other.time);
    }
    bool operator==(const CTimeEx& other) const {
        return SortableFileTime(time) == SortableFileTime(other.time);
    }

    structDateTime time;
};

class CDateEx {
public:
    CDateEx() = default;
    explicit CDateEx(const structDateTime& t) : time(t) {}
    bool operator<(const CDateEx& other) const {
        return SortableFileTime(time) < SortableFileTime(other.time);
    }
    bool operator==(const CDateEx& other) const {
        return SortableFileTime(time) == SortableFileTime(other.time);
    }

    structDateTime time;
};

}  // namespace kestrion
