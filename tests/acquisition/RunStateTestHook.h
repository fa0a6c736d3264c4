// The tests' way into the sequencer's run state. A test of one step (a prompt, a record's
// correction, the next grid cell) starts it from a state that the public calls reach only
// by driving a whole run; it sets that state here and reads the outcome through RunState().
#pragma once

#include "acquisition/Sequencer.h"

namespace kestrion::testing {

class CRunStateTestHook {
public:
    static structRunState& Of(CAcquisitionSequencer& run) { return run; }
};

// The run state of `run`, writable, to arrange a case.
inline structRunState& ArrangeState(CAcquisitionSequencer& run) {
    return CRunStateTestHook::Of(run);
}

}  // namespace kestrion::testing
