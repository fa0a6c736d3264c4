// Running a kestrion-cli command inside a test with its two output streams captured.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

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

}  // namespace kestrion::test
