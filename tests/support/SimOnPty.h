// A simulated meter on a pseudo-terminal for the tests, served by the
// simulator's own server on a thread of its own; everything the meter logs is kept for the
// test to look at.
#pragma once

#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "meter-sim/SimEngine.h"
#include "meter-sim/SimPtyServer.h"

namespace kestrion::test {

class CSimOnPty {
public:
    // `setup` prepares the engine before it serves.
    explicit CSimOnPty(const metersim::SimConfig& config,
                       const std::function<void(metersim::CSimEngine&)>& setup = {})
        : engine_(config), server_(engine_) {
        if (setup)
            setup(engine_);
        engine_.SetLog([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            log_.push_back(line);
        });
        std::string error;
        ok_ = server_.Open(error);
        if (ok_)
            serving_ = std::thread([this] { server_.Serve(-1, notices_); });
    }
    ~CSimOnPty() {
        if (serving_.joinable()) {
            server_.Stop();
            serving_.join();
        }
    }
    CSimOnPty(const CSimOnPty&) = delete;
    CSimOnPty& operator=(const CSimOnPty&) = delete;

    bool Ok() const { return ok_; }
    const std::string& DevicePath() const { return server_.DevicePath(); }
    std::string PortOption(int port) const {
        return "COM" + std::to_string(port) + "=" + server_.DevicePath();
    }
    metersim::CSimEngine& Engine() { return engine_; }
    // Everything the meter logged, for the message of a failed check.
    std::string LogText() {
        std::lock_guard lock(mutex_);
        std::string text = "\nmeter log:\n";
        for (const auto& line : log_) text += "  " + line + "\n";
        return text;
    }
    // The measure exchanges the meter logged ("measure kind ...").
    std::vector<std::string> Measures() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        for (const auto& line : log_) {
            if (line.rfind("measure kind", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

private:
    metersim::CSimEngine engine_;
    metersim::CSimPtyServer server_;
    std::ostringstream notices_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    bool ok_ = false;
    std::thread serving_;
};

}  // namespace kestrion::test
