/*
 * Keeps the request records behind one mutex and renders them as JSON. Rendering takes a plain
 * vector, normally the copy records() hands out, so no lock is held while the text is built.
 */
#include "request_log.hpp"

#include "core/json/json_text.hpp"

namespace marlinde::sync_backend {

void RequestLog::add(RequestRecord record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
}

std::vector<RequestRecord> RequestLog::records() const {
    std::lock_guard lock(mutex_);
    // The copy is made before the guard unlocks, so a concurrent add() or clear() cannot change it
    // halfway.
    return records_;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

std::string request_log_json(const std::vector<RequestRecord>& records) {
    std::string out;
    json::JsonObjectWriter object(out);
    json::append_json_array(object.member("requests"), records, [](const RequestRecord& record, std::string& into) {
        // Each entry has its own writer on the array's text and is closed before the next begins.
        json::JsonObjectWriter entry(into);
        entry.string("method", record.method);
        entry.string("path", record.path);
        entry.string("route", record.route);
        entry.integer("status", record.status);
        entry.unsigned_integer("requestBytes", record.request_bytes);
        entry.unsigned_integer("responseBytes", record.response_bytes);
        entry.boolean("authorization", record.authorization);
        entry.string("fault", record.fault);
        entry.close();
    });
    object.close();
    return out;
}

}  // namespace marlinde::sync_backend
