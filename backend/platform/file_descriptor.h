#pragma once

// A POSIX file descriptor closed exactly once, on every path; and the two ends of a pipe.

#include <unistd.h>

#include <utility>

namespace tovra::platform {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Hands the descriptor over; closing it is the caller's business from now on.
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        // Retrying close on EINTR could close a descriptor another thread just received.
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read_end;
    Fd write_end;
};

}  // namespace tovra::platform
