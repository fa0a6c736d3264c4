// Running a kestrion-cli command inside a test with its two output streams captured.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CliOperator.h"
#include "platform/Text.h"
#include "report/Command.h"
#include "report/ReportDocument.h"

namespace kestrion::test {

// Everything written to a scratch stream so far.
inline std::string ReadStream(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
}

// Two scratch streams that a test reads back.
class CCapture {
public:
    CCapture() : out_(std::tmpfile()), err_(std::tmpfile()) {}
    ~CCapture() {
        std::fclose(out_);
        std::fclose(err_);
    }
    CCapture(const CCapture&) = delete;
    CCapture& operator=(const CCapture&) = delete;
    std::FILE* Out() { return out_; }
    std::FILE* Err() { return err_; }
    std::string OutText() { return ReadStream(out_); }
    std::string ErrText() { return ReadStream(err_); }

private:
    std::FILE* out_;
    std::FILE* err_;
};

struct CliRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a command given the two streams and returns its exit status and what it wrote.
inline CliRun RunCapturing(const std::function<int(std::FILE* out, std::FILE* err)>& command) {
    CCapture capture;
    CliRun run;
    run.code = command(capture.Out(), capture.Err());
    run.out = capture.OutText();
    run.err = capture.ErrText();
    return run;
}

// A scratch folder of its own, removed with everything in it when the object goes.
class CScratchDir {
public:
    explicit CScratchDir(const std::string& name)
        : dir_(std::filesystem::temp_directory_path() /
               ("kestrion-cli-test-" + std::to_string(::getpid()) + "-" + name)) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~CScratchDir() { std::filesystem::remove_all(dir_); }
    CScratchDir(const CScratchDir&) = delete;
    CScratchDir& operator=(const CScratchDir&) = delete;

    std::string Path(const std::string& file) const { return (dir_ / file).string(); }

private:
    std::filesystem::path dir_;
};

// Saves a report that names no meter yet, with `commands` as its protocol (one cycle), to
// `path`; false when it cannot be saved.
inline bool SaveProtocolReport(const std::string& path, std::vector<structCommand> commands) {
    CKestrionDoc document;
    document.protocol.commands = std::move(commands);
    document.protocol.cycles = 1;
    document.protocol.totalMeasurements =
        ComputeTotalMeasurements(document.protocol.commands, document.protocol.cycles);
    std::FILE* sink = std::tmpfile();
    CCliOperator quiet(sink);
    const bool saved = document.OnSaveDocument(FromUtf8(path), quiet);
    std::fclose(sink);
    return saved;
}

}  // namespace kestrion::test
