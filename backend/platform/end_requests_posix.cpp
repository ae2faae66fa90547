#include "platform/end_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os_error.h"

namespace tovra::platform {
namespace {

// Each request is one byte: the signal's number, or 0 for a reader that has gone. Both ends
// are non-blocking, so a handler never waits on a full pipe; one byte is all that counts.
int request_pipe[2] = {-1, -1};

constexpr unsigned char output_closed = 0;

void send_request(unsigned char request) {
    const int saved = errno;
    if (request_pipe[1] >= 0) (void)!::write(request_pipe[1], &request, 1);
    errno = saved;
}

void on_signal(int signal) { send_request(static_cast<unsigned char>(signal)); }

// Above the standard streams, or a process started with one of them closed would watch (and
// write requests into) its own pipe as if it were standard output.
int above_standard_streams(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

}  // namespace

Expected<Done, std::string> watch_for_end_requests() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return fail(os_error_text(errno));
    request_pipe[0] = above_standard_streams(ends[0]);
    request_pipe[1] = above_standard_streams(ends[1]);
    if (request_pipe[0] < 0 || request_pipe[1] < 0) return fail(os_error_text(errno));

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) return fail(os_error_text(errno));
    struct sigaction handle {};
    handle.sa_handler = on_signal;
    // Threads blocked in a read or a wait carry on as if nothing had happened.
    handle.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signal, &handle, nullptr) != 0) return fail(os_error_text(errno));
    }
    return Done{};
}

EndRequest wait_for_end_request() {
    // With no events asked for, poll still reports POLLERR for a pipe without a reader and
    // POLLHUP for a hung-up socket or terminal, and nothing at all for a file.
    pollfd watched[2] = {{request_pipe[0], POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    nfds_t count = 2;
    for (;;) {
        if (::poll(watched, count, -1) < 0) continue;  // EINTR; nothing else can happen here
        if ((watched[0].revents & POLLIN) != 0) {
            unsigned char request = output_closed;
            if (::read(request_pipe[0], &request, 1) == 1) {
                if (request == output_closed) return EndRequest{};
                return EndRequest{request};
            }
        }
        if (count == 2 && (watched[1].revents & (POLLERR | POLLHUP)) != 0) return EndRequest{};
        // No standard output at all: a write will fail and say so.
        if (count == 2 && (watched[1].revents & POLLNVAL) != 0) count = 1;
    }
}

void report_output_closed() { send_request(output_closed); }

void end_process(const EndRequest& request) {
    const int signal = request.signal.value_or(SIGPIPE);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Only reached for a signal whose default is to be ignored, which none of ours is.
    std::_Exit(128 + signal);
}

}  // namespace tovra::platform
