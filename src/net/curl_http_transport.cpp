/*
 * Sends HTTP requests over libcurl one at a time, through a multi handle that outlives them so
 * that connections can be reused. send() prepares the URL and headers, takes the lock, configures
 * a fresh easy handle and lets run() drive it. The callbacks share a Transfer, which moves from
 * Connecting through AwaitingHead to ReadingBody, with a deadline for each of the last two. A
 * failure before the final head is complete fails send() itself; a later one is stored in the
 * response's body, so the status and headers still reach the caller.
 */
#include "net/curl_http_transport.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>

#include "core/shared_libraries.hpp"
#include "net/curl_failure.hpp"
#include "net/reply_body.hpp"

namespace marlinde::net {
namespace {

using Clock = std::chrono::steady_clock;

// curl's own overall time-out lies this far past the sum of our three limits,
// so it only fires when a callback never got to run.
constexpr std::chrono::milliseconds backstop_slack{5'000};

Result<void> init_curl_once() {
    // The outcome is kept with the flag: if initialisation fails, it is not tried again and every
    // later call returns the same error.
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) return Error("initialise libcurl", Error(curl_easy_strerror(code)));
    return ok();
}

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// What the callbacks of one transfer share.
struct Transfer {
    // Held by reference, so the request must outlive the transfer; send() keeps both within one
    // call.
    const HttpRequest& request;
    BodySink* sink;
    CURL* easy;
    TransferPhase phase = TransferPhase::Connecting;
    Clock::time_point deadline = Clock::time_point::max();  // of the head or the body, once it runs
    HttpResponse response{};
    // Empty until start_body() has seen the end of a final head.
    std::optional<ReplyBody> body{};
    std::optional<Error> stopped{};  // why a callback ended the transfer
};

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<std::uint64_t> declared_length(const HttpResponse& response) {
    auto value = response.header("Content-Length");
    if (!value || value->empty()) return std::nullopt;
    std::uint64_t length = 0;
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
    // The whole value must be one number that fits 64 bits. "120" gives 120, while "120, 120"
    // stops at the comma and counts as no declared length, as does an overflowing value.
    if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
    return length;
}

int on_prereq(void* user, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(user);
    // curl calls this once the connection is ready, new or reused, and before it sends the
    // request. The head's limit therefore excludes connecting, which CURLOPT_CONNECTTIMEOUT_MS
    // bounds.
    transfer.phase = TransferPhase::AwaitingHead;
    transfer.deadline = Clock::now() + transfer.request.limits.head;
    return CURL_PREREQFUNC_OK;
}

// The end of the final response head starts the body: its limit, its cap and where it goes.
bool start_body(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // After a 100, for example, the headers gathered so far are dropped and the phase stays
    // AwaitingHead, with the deadline still running from the request.
    if (status < 200) {  // an interim reply; the final one follows
        transfer.response.headers.clear();
        return true;
    }
    transfer.response.status = static_cast<int>(status);
    // The phase changes before the length is checked, so a length that expect() refuses is
    // reported as a body error and the caller still sees the status.
    transfer.phase = TransferPhase::ReadingBody;
    transfer.deadline = Clock::now() + transfer.request.limits.body;
    transfer.body.emplace(ReplyBody::for_status(transfer.response.status, transfer.request.limits, transfer.sink));
    // A 204 or 304 carries no body whatever length it names.
    const bool has_body = status != 204 && status != 304;
    if (auto length = declared_length(transfer.response); length && has_body) {
        if (auto expected = transfer.body->expect(*length); !expected) {
            transfer.stopped = std::move(expected).error();
            return false;
        }
    }
    return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    // Without this return, trailers after a chunked body would be added to the headers, and their
    // closing empty line would start the body a second time.
    if (transfer.phase == TransferPhase::ReadingBody) return length;  // trailers
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto& headers = transfer.response.headers;
    // A status line opens a new head, so fields left from an earlier one must not mix with it.
    if (line.starts_with("HTTP/")) {
        headers.clear();
    } else if (line.empty()) {
        // The blank line still had its line ending, so `length` is not 0 and returning 0 makes
        // curl abort; `stopped` already holds the reason.
        if (!start_body(transfer)) return 0;
    } else if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
        // A line that starts with a blank continues the previous field: "X-Note: a" followed by a
        // line of tab and "b" is stored as "a b".
        headers.back().value += ' ';
        headers.back().value += trim(line);
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (!transfer.body) return 0;
    if (auto appended = transfer.body->append({data, length}); !appended) {
        // curl would report only a failed write, so the real error is kept here for send() to
        // prefer.
        transfer.stopped = std::move(appended).error();
        return 0;
    }
    // Ends the transfer once a body kept in part has its bytes; send() takes it as read.
    return transfer.body->full() ? 0 : length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    // While connecting no deadline is set and curl's own limit applies. Later, the transfer may
    // continue up to and including the deadline itself.
    if (transfer.phase == TransferPhase::Connecting || Clock::now() <= transfer.deadline) return 0;
    const auto& limits = transfer.request.limits;
    transfer.stopped =
        Error(transfer.phase == TransferPhase::AwaitingHead
                  ? fmt::format("operation timed out: no response head within {} ms", limits.head.count())
                  : fmt::format("operation timed out: reply body not complete within {} ms", limits.body.count()),
              ErrorKind::Offline);
    // Any value but 0 makes curl abort the transfer; send() then finds `stopped` and ignores
    // curl's code.
    return 1;
}

bool has_header(const HttpRequest& request, std::string_view name) {
    return find_header(request.headers, name).has_value();
}

Result<HeaderList> build_header_list(const HttpRequest& request) {
    HeaderList list;
    auto append = [&](const std::string& line) {
        // curl copies the line and returns the head of the list. On failure it returns null and
        // leaves the old list intact, still owned by `list`.
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) return false;
        (void)list.release();
        // The old pointer was released first because `grown` is usually that same pointer; reset()
        // alone would free the list and then keep it.
        list.reset(grown);
        return true;
    };
    // Once an append fails, the && skips all later ones, so a single check at the end is enough.
    bool appended = true;
    for (const auto& header : request.headers)
        // "Name;" is curl's form for a header with an empty value ("Name:" would remove it).
        appended = appended && append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    // No 100-continue round trip before a body.
    if (!has_header(request, "Expect")) appended = appended && append("Expect:");
    // curl would otherwise label a POST body as a form.
    if (request.method == HttpMethod::Post && !has_header(request, "Content-Type"))
        appended = appended && append("Content-Type:");
    if (!appended) return Error("build HTTP request headers", Error("out of memory"));
    return list;
}

class CurlHttpTransport final : public HttpTransport {
public:
    explicit CurlHttpTransport(MultiHandle multi) : multi_(std::move(multi)) {}

    Result<HttpResponse> send(const HttpRequest& request, BodySink* sink) override;

private:
    Result<CURLcode> run(CURL* easy, const Transfer& transfer);

    // A multi handle must not be used by two threads at once, so send() holds this for the whole
    // transfer and concurrent requests wait their turn.
    std::mutex mutex_;
    MultiHandle multi_;  // keeps the connections between requests
};

// curl keeps pointers to the URL handle, header list, error buffer, request body and `transfer`
// without copying them, so they must all stay in place while the transfer runs.
Result<void> configure(CURL* easy, Transfer& transfer, CURLU* url, curl_slist* headers, char* error_text) {
    const auto& request = transfer.request;
    // Connecting is limited by curl and the other two phases by on_progress(). With limits of 10,
    // 20 and 60 seconds, curl's overall time-out is 95 seconds.
    const auto& limits = request.limits;
    CURLcode code = CURLE_OK;
    // Keeps the first failure and skips the options after it. The value goes to a variadic
    // function, so its type must be exactly what the option expects, hence the casts to long and
    // curl_off_t.
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(easy, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_text);
    set(CURLOPT_CURLU, url);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_VERBOSE, 0L);                   // verbose output would print the Authorization header
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy tunnel's reply is not ours
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>((limits.connect + limits.head + limits.body + backstop_slack).count()));
    set(CURLOPT_HTTPHEADER, headers);
    if (request.method == HttpMethod::Post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDS, request.body.data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    set(CURLOPT_PREREQFUNCTION, static_cast<curl_prereq_callback>(on_prereq));
    set(CURLOPT_PREREQDATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(on_header));
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(on_body));
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, static_cast<curl_xferinfo_callback>(on_progress));
    set(CURLOPT_XFERINFODATA, &transfer);
    if (code != CURLE_OK) return Error("set up HTTP request", Error(curl_easy_strerror(code)));
    return ok();
}

// How long to let curl wait for its sockets before the callbacks look at the clock again.
int poll_wait_ms(const Transfer& transfer) {
    // Even on silent sockets, curl gets to run its callbacks about once a second.
    constexpr int most = 1'000;
    if (transfer.deadline == Clock::time_point::max()) return most;
    // The cast drops fractions, so one is added to avoid waking just before the deadline: 250.4 ms
    // left gives 251. A deadline that passed 30 ms ago gives a negative count, which the clamp
    // raises to 1.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now()).count() + 1;
    return static_cast<int>(std::clamp<long long>(left, 1, most));
}

Result<CURLcode> CurlHttpTransport::run(CURL* easy, const Transfer& transfer) {
    CURLM* multi = multi_.get();
    if (auto added = curl_multi_add_handle(multi, easy); added != CURLM_OK)
        return Error("start HTTP transfer", Error(curl_multi_strerror(added)));
    // Declared only after the handle was added, so that every exit from here on removes it, before
    // send() destroys the easy handle. The multi handle stays usable for the next request.
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, easy};
    int running = 1;
    while (true) {
        if (auto performed = curl_multi_perform(multi, &running); performed != CURLM_OK)
            return Error("run HTTP transfer", Error(curl_multi_strerror(performed)));
        // Tested before polling, so that a finished transfer does not wait for socket activity
        // that will not come.
        if (running == 0) break;
        if (auto polled = curl_multi_poll(multi, nullptr, 0, poll_wait_ms(transfer), nullptr); polled != CURLM_OK)
            return Error("run HTTP transfer", Error(curl_multi_strerror(polled)));
    }
    int left = 0;
    // The transfer's own result arrives as a message, apart from the multi calls' codes. It is
    // copied into the return value before Detach runs, as removing the handle invalidates the
    // message.
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
    return Error("run HTTP transfer", Error("transfer ended without a result"));
}

Result<HttpResponse> CurlHttpTransport::send(const HttpRequest& request, BodySink* sink) {
    TRY(check_http_request(request));
    UrlHandle url(curl_url());
    if (!url) return Error("invalid URL", Error("out of memory"));
    // No scheme guessing: only an absolute URL is taken.
    if (auto parsed = curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0); parsed != CURLUE_OK)
        return Error("invalid URL", Error(curl_url_strerror(parsed)));
    auto headers = TRY(build_header_list(request));

    // Taken after the checks that need no connection, so a bad request fails without waiting. Time
    // spent waiting here counts against none of the limits, which start with the transfer.
    std::lock_guard lock(mutex_);
    EasyHandle easy(curl_easy_init());
    if (!easy) return Error("set up HTTP request", Error("curl_easy_init failed"));
    Transfer transfer{.request = request, .sink = sink, .easy = easy.get()};
    char error_text[CURL_ERROR_SIZE] = {};
    TRY(configure(easy.get(), transfer, url.get(), headers.get(), error_text));
    const CURLcode code = TRY(run(easy.get(), transfer));

    // Reads the errno from the easy handle, so it must be called while that still exists. curl may
    // leave the error buffer empty, and then its general text for the code is used.
    auto transfer_error = [&] {
        long os_errno = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &os_errno);
        return curl_transfer_error({.code = code,
                                    .os_errno = os_errno,
                                    .phase = transfer.phase,
                                    .curl_text = error_text[0] ? error_text : curl_easy_strerror(code)});
    };
    // No final head was completed, so there is no response to return. `stopped` is looked at first
    // because curl's code would only say that a callback aborted.
    if (transfer.phase != TransferPhase::ReadingBody) {
        if (transfer.stopped) return std::move(*transfer.stopped);
        if (code != CURLE_OK) return transfer_error();
        // curl takes a head cut off by the connection's end as a reply without a body.
        return Error("connection reset: server closed the connection without a reply",
                     Error("response head ended early", ErrorKind::Offline));
    }
    HttpResponse response = std::move(transfer.response);
    // on_body() returns 0 once a partly kept body is full, which makes curl report a write error;
    // full() tells that intended end from a real failure. A callback's own error goes before both.
    if (transfer.stopped)
        response.body = std::move(*transfer.stopped);
    else if (code != CURLE_OK && !transfer.body->full())
        response.body = transfer_error();
    else
        response.body = transfer.body->take();
    return response;
}

}  // namespace

Result<void> require_http_library() { return require_libraries({"libcurl.so."}); }

Result<std::unique_ptr<HttpTransport>> make_curl_http_transport() {
    // Must precede the first call into curl: with lazy forwarders, a call whose function cannot be
    // found ends the program, whereas this returns an error.
    TRY(require_http_library());
    TRY(init_curl_once());
    MultiHandle multi(curl_multi_init());
    if (!multi) return Error("initialise libcurl", Error("curl_multi_init failed"));
    return std::unique_ptr<HttpTransport>(std::make_unique<CurlHttpTransport>(std::move(multi)));
}

}  // namespace marlinde::net
