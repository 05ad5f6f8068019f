#include "SplicePipe.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ndirt {

bool SplicePipe::open()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    m_read = fds[0];
    m_write = fds[1];
    // Fewer round trips per frame; the default size works too, only slower.
    for (int bytes = kPipeBytes; bytes >= 64 * 1024; bytes /= 4)
        if (::fcntl(m_write, F_SETPIPE_SZ, bytes) >= 0)
            break;
    return true;
}

void SplicePipe::close()
{
    for (int *fd : {&m_read, &m_write}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

SplicePipe::Result SplicePipe::send(const Socket &socket, const uint8_t *data, size_t size, bool more)
{
    if (m_refused)
        return Result::Unsupported;
    if (m_read < 0 && !open()) {
        m_refused = true;
        return Result::Unsupported;
    }
    // Splicing into a socket raises SIGPIPE when the peer is gone (there is no
    // MSG_NOSIGNAL for it): hold it back in this thread and take it if it came.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const Result result = transfer(socket, data, size, more);
    if (result == Result::Failed && errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {}
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (result != Result::Sent)
        close(); // Drops whatever the pipe still holds.
    if (result == Result::Unsupported)
        m_refused = true;
    return result;
}

SplicePipe::Result SplicePipe::transfer(const Socket &socket, const uint8_t *data, size_t size, bool more)
{
    for (size_t sent = 0; sent < size;) {
        // The pipe is empty here, so this takes up to its size without waiting.
        iovec iov{const_cast<uint8_t *>(data + sent), size - sent};
        const ssize_t taken = ::vmsplice(m_write, &iov, 1, 0);
        if (taken < 0 && errno == EINTR)
            continue;
        if (taken <= 0)
            return sent == 0 ? Result::Unsupported : Result::Failed;
        for (size_t left = size_t(taken); left > 0;) {
            const unsigned flags = SPLICE_F_MOVE | (more || sent + size_t(taken) < size ? SPLICE_F_MORE : 0u);
            const ssize_t n = ::splice(m_read, nullptr, socket.fd(), nullptr, left, flags);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const bool untouched = sent == 0 && left == size_t(taken);
                return untouched && n < 0 && (errno == EINVAL || errno == ENOSYS) ? Result::Unsupported
                                                                                  : Result::Failed;
            }
            left -= size_t(n);
        }
        sent += size_t(taken);
    }
    return Result::Sent;
}

} // namespace ndirt
