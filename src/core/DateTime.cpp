/*
 * Maps a date-time record to its file time, or 0 when conversion fails.
 */
#include "core/DateTime.h"

namespace kestrion {

FileTime SortableFileTime(const structDateTime& time) {
    FileTime fileTime = 0;
    return DateTimeToFileTime(time, fileTime) ? fileTime : 0;
}

}  // namespace kestrion
