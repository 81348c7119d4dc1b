#pragma once
// What the backend was asked, for tests to read: one record per request
// outside the control routes. The Authorization header is recorded by its
// presence only, and no body is kept, so no token, password or code ever
// reaches the log.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace marlinde::sync_backend {

struct RequestRecord {
    std::string method;
    std::string path;   // without the query
    std::string route;  // empty for a path that names no route
    int status = 0;
    std::size_t request_bytes = 0;
    std::size_t response_bytes = 0;
    bool authorization = false;  // an Authorization header was sent
    std::string fault;           // the fault kind applied, or empty

    bool operator==(const RequestRecord&) const = default;
};

class RequestLog {
public:
    void add(RequestRecord record);
    std::vector<RequestRecord> records() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<RequestRecord> records_;
};

// {"requests":[{"method":...,"path":...,...}]}
std::string request_log_json(const std::vector<RequestRecord>& records);

}  // namespace marlinde::sync_backend
