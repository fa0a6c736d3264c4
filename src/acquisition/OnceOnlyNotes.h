// The notices that are shown once, whichever report is being edited or measured: the
// blank-first note and the final-blank warning (once per program run), and the drift
// check's "Drift Measurement" note (once until the next blank prompt of any report).
#pragma once

namespace kestrion {

struct structOnceOnlyNotes {
    bool blankFirstNoteShown = false;
    bool finalBlankWarningShown = false;
    bool driftNoteShown = false;
};

// The program-wide flags: false at start, never reset. Touched only from the user-interface
// thread, like every protocol editor that consults them, so they need no lock.
structOnceOnlyNotes& ProcessOnceOnlyNotes();

}  // namespace kestrion
