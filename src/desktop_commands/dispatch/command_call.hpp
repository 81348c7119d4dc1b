#pragma once
// One call of the web UI as the window shell hands it over: the command name,
// the argument payload, the calling window, and the reply channel that
// answers it exactly once.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace marlinde::desktop_commands {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kQuickCaptureWindowLabel = "quick-capture";

// The argument payload: JSON text (for this UI always an object) or, never
// from this UI, raw bytes, which every argument refuses.
class CommandPayload {
public:
    static CommandPayload json(std::string text) { return CommandPayload(std::move(text), false); }
    static CommandPayload raw_bytes() { return CommandPayload({}, true); }

    bool is_raw_bytes() const { return raw_bytes_; }
    const std::string& json_text() const { return text_; }
    std::string take_json_text() && { return std::move(text_); }

private:
    CommandPayload(std::string text, bool raw_bytes) : text_(std::move(text)), raw_bytes_(raw_bytes) {}
    std::string text_;
    bool raw_bytes_ = false;
};

struct CommandCall {
    std::string name;
    CommandPayload payload = CommandPayload::json("{}");
    std::string window{kMainWindowLabel};
};

// A command's answer: on success the JSON text of the result ("null" when it
// has none), on failure the error text itself (not JSON-quoted).
struct CommandAnswer {
    bool ok = false;
    std::string text;

    static CommandAnswer success(std::string json) { return {true, std::move(json)}; }
    static CommandAnswer failure(std::string error) { return {false, std::move(error)}; }
    bool operator==(const CommandAnswer&) const = default;
};

// The reply channel: answers once; later answers are dropped. A reply that is
// destroyed unanswered (its task died) answers a failure, so no call hangs.
class CommandReply {
public:
    using Sink = std::function<void(CommandAnswer)>;

    CommandReply() = default;
    explicit CommandReply(Sink sink) : sink_(std::move(sink)) {}
    CommandReply(CommandReply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
    CommandReply& operator=(CommandReply&& other) noexcept {
        if (this != &other) {
            abandon();
            sink_ = std::exchange(other.sink_, nullptr);
        }
        return *this;
    }
    CommandReply(const CommandReply&) = delete;
    CommandReply& operator=(const CommandReply&) = delete;
    ~CommandReply() { abandon(); }

    void answer(CommandAnswer answer) {
        if (auto sink = std::exchange(sink_, nullptr)) sink(std::move(answer));
    }
    bool answered() const { return !sink_; }

private:
    void abandon() { answer(CommandAnswer::failure("command ended without an answer")); }
    Sink sink_;
};

}  // namespace marlinde::desktop_commands
