// The two protocol notices that are shown at most once per program run, whichever report
// is being edited: the blank-first note and the final-blank warning.
#pragma once

namespace kestrion {

struct structOnceOnlyNotes {
    bool blankFirstNoteShown = false;
    bool finalBlankWarningShown = false;
};

// The program-wide flags: false at start, never reset. Touched only from the user-interface
// thread, like every protocol editor that consults them, so they need no lock.
structOnceOnlyNotes& ProcessOnceOnlyNotes();

}  // namespace kestrion
