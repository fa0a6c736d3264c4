/*
 * Holds the single process-wide set of notice flags, returned by reference.
 */
#include "acquisition/OnceOnlyNotes.h"

namespace kestrion {

structOnceOnlyNotes& ProcessOnceOnlyNotes() {
    static structOnceOnlyNotes notes;
    return notes;
}

}  // namespace kestrion
