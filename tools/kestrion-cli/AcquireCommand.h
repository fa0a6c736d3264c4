// `kestrion-cli acquire`: runs a report's measurement protocol against a meter found by a
// scan, answers every prompt from an answers file and saves the report. The app layer's
// main frame runs on the command's own loop (CliFrame.h), with its meter windows; the
// command line plays the report view (its window and timers) around the acquisition
// sequencer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kestrion {

// The usage lines of the command, for the tool's help text.
extern const char* const kAcquireUsage;

// Runs the command; `args` are those after "acquire". Exit code 0 when the run completed or
// was ended by an answer and the report was saved, 1 when the work failed (no meter, a meter
// error ended the run, the save failed), 2 for a wrong command line or answers file.
int RunAcquire(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace kestrion
