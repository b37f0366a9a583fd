/*
 * Moves blocks of a known size over a stream socket, where a single call may carry only part of a
 * block. Both functions loop until nothing is left, so a size of zero succeeds without touching
 * the socket. After a false return, part of the block may already have gone through.
 */
#include "App/Attachments/PdfPagesChannel.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace orvane::pdfpages {

namespace {

constexpr int kStopCheckMilliseconds = 100;

} // namespace

bool sendAll(int socket, const void *data, std::size_t size) {
    const auto *at = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t count = ::send(socket, at, size, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += count;
        size -= std::size_t(count);
    }
    return true;
}

bool receiveAll(int socket, void *data, std::size_t size, const std::function<bool()> &stop) {
    auto *at = static_cast<char *>(data);
    while (size > 0) {
        if (stop && stop())
            return false;
        pollfd readable{socket, POLLIN, 0};
        // Without a stop function there is nothing to ask, so the wait has no time limit.
        const int ready = ::poll(&readable, 1, stop ? kStopCheckMilliseconds : -1);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        // Should the data poll reported not be there, this returns EAGAIN instead of blocking, and
        // stop is still asked.
        const ssize_t count = ::recv(socket, at, size, MSG_DONTWAIT);
        if (count == 0)
            return false;
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        at += count;
        size -= std::size_t(count);
    }
    return true;
}

} // namespace orvane::pdfpages
