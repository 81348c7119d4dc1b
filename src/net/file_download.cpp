/*
 * Streams a reply body into a file with mode 0600, without holding it in memory. download_to_file
 * opens the file and lends the transport a FileSink, whose write errors come back in the reply's
 * body. After the send the file is removed unless the status is a success and the body and the
 * close succeeded.
 */
#include "net/file_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "net/http_status.hpp"

namespace marlinde::net {
namespace {

Error errno_error(std::string message, int code) { return Error(std::move(message), Error(std::strerror(code))); }

class FileSink final : public BodySink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    Result<void> write(std::string_view chunk) override {
        // One write may take only part of the chunk, so the loop goes on with the rest.
        while (!chunk.empty()) {
            ssize_t written = ::write(fd_, chunk.data(), chunk.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                return errno_error("write download file", errno);
            }
            chunk.remove_prefix(static_cast<size_t>(written));
        }
        return ok();
    }

    Result<void> close() {
        // Cleared first, so the destructor does not close the number again.
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return errno_error("write download file", errno);
        return ok();
    }

private:
    int fd_;
};

}  // namespace

Result<HttpResponse> download_to_file(HttpTransport& transport, const HttpRequest& request,
                                      const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno_error("create download file " + path.string(), errno);
    FileSink sink(fd);
    // The mode given to open applies only to a file it creates; this covers one that already
    // existed.
    if (::fchmod(fd, 0600) != 0) return errno_error("create download file " + path.string(), errno);
    auto remove_file = [&] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    };
    auto response = transport.send(request, &sink);
    auto closed = sink.close();
    if (!response) {
        remove_file();
        return response;
    }
    // An earlier body error is kept, as it came first.
    if (response->body && !closed) response->body = std::move(closed).error();
    if (!response->body || !is_success_status(response->status)) remove_file();
    return response;
}

}  // namespace marlinde::net
