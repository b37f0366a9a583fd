#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// What the app and velquor-pdf-pages, the program that reads a PDF for the preview in a process of
// its own, say to each other over a stream socket. Both ends are the same build on one machine, so
// numbers go in the machine's own order.
namespace orvane::pdfpages {

// In the program: the document it reads, and the socket to the app.
constexpr int kDocumentDescriptor = 0;
constexpr int kChannelDescriptor = 3;

// The program speaks first: the document's page count (0 when it cannot be read), then the size of
// each page in points, 0 by 0 for a page it cannot measure.
using PageCount = std::uint32_t;
struct PageSize {
    double width;
    double height;
};

// Then it answers each request with the size it rendered and that many pixels of
// QImage::Format_RGB32, row by row without padding; 0 by 0 and no pixels when it cannot render the
// page.
struct RenderRequest {
    std::int32_t page;
    std::int32_t width;
    std::int32_t height;
};
struct RenderedSize {
    std::int32_t width;
    std::int32_t height;
};

// Sends all `size` bytes; false once the other end is gone, never a SIGPIPE.
[[nodiscard]] bool sendAll(int socket, const void *data, std::size_t size);
// Receives exactly `size` bytes; false when the other end hangs up or fails first, or as soon as
// `stop` says so (asked at least every 100 ms while waiting).
[[nodiscard]] bool receiveAll(int socket, void *data, std::size_t size, const std::function<bool()> &stop = {});

} // namespace orvane::pdfpages
