// A file-size limit for the life of the object, standing in for a full disk: writes beyond
// `bytes` fail with EFBIG (the signal that would end the process is ignored meanwhile).
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace kestrion::test {

class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes) {
        armed_ = getrlimit(RLIMIT_FSIZE, &saved_) == 0;
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved_;
        limited.rlim_cur = bytes;
        armed_ = armed_ && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~CFileSizeLimit() {
        if (armed_)
            setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

    // False when the limit could not be set (the test must not go on then).
    bool Armed() const { return armed_; }

private:
    struct rlimit saved_ {};
    void (*previous_)(int) = SIG_DFL;
    bool armed_ = false;
};

}  // namespace kestrion::test
