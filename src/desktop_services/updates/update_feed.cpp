/*
 * Turns the text of an update feed into a decision about whether there is something to install.
 * The JSON specs drive a strict read into UpdateFeed, with a map reader added here for the
 * packages listed by platform name. select_update then compares versions and, only for a newer
 * one, reads the publication time and picks a package. Nothing is kept between calls apart from
 * the specs, which are built on first use.
 */
#include "desktop_services/updates/update_feed.hpp"

#include "core/json/record_description.hpp"
#include "desktop_services/updates/semver.hpp"

namespace marlinde::json {

// An object of packages by platform name; a name given twice is refused.
template <class T>
struct JsonRead<std::map<std::string, T>> {
    // `head` is the value's first token, already taken from the reader by the caller; the members
    // are pulled from there until next_member gives no name. A failure part way leaves `out`
    // partly filled, so its contents count only on success.
    static Result<void> read(JsonReader& reader, JsonToken head, std::map<std::string, T>& out) {
        if (head.type != JsonType::Object) return invalid_type(reader, head, "a map");
        out.clear();
        while (auto name = TRY(reader.next_member())) {
            // Has to come before `out[*name]`, which inserts the entry itself and would make every
            // name look like a duplicate.
            if (out.contains(*name)) return reader.fail(duplicate_member_message(*name));
            TRY(read_into(reader, out[*name]));
        }
        return ok();
    }
};
template <class T>
struct JsonWrite<std::map<std::string, T>> {
    // Builds the whole value first and appends it in one go; entries come out in the map's key
    // order, not in the order they were read.
    static void write(const std::map<std::string, T>& values, std::string& out) {
        json::append_json_value(out, value(values));
    }
    static nlohmann::json value(const std::map<std::string, T>& values) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [name, entry] : values) object[name] = JsonWrite<T>::value(entry);
        return object;
    }
};

}  // namespace marlinde::json

namespace marlinde::updates {

// The tag parameter carries no data and only selects the overload for the type. Both fields are
// plain strings, so a package lacking either one fails the read of the whole feed.
static const json::RecordSpec<FeedPackage>& json_record_spec(std::type_identity<FeedPackage>) {
    static const json::RecordSpec<FeedPackage> spec{"FeedPackage",
                                                    {
                                                        json::field("url", &FeedPackage::url),
                                                        json::field("signature", &FeedPackage::signature),
                                                    }};
    return spec;
}

// Only `version` is a non-optional member. A lone top-level `url` therefore still parses and is
// turned down later, in select_update.
static const json::RecordSpec<UpdateFeed>& json_record_spec(std::type_identity<UpdateFeed>) {
    static const json::RecordSpec<UpdateFeed> spec{"UpdateFeed",
                                                   {
                                                       json::field("version", &UpdateFeed::version),
                                                       json::field("notes", &UpdateFeed::notes),
                                                       json::field("pub_date", &UpdateFeed::pub_date),
                                                       json::field("url", &UpdateFeed::url),
                                                       json::field("signature", &UpdateFeed::signature),
                                                       json::field("platforms", &UpdateFeed::platforms),
                                                   }};
    return spec;
}

Result<UpdateFeed> parse_update_feed(std::string_view body) {
    auto feed = json::read_text<UpdateFeed>(body);
    if (!feed) return Error("the update feed is not valid: " + feed.error().joined());
    return feed;
}

// An empty optional is a success meaning "nothing newer"; errors are kept for feeds or versions
// that can't be used.
Result<std::optional<FoundUpdate>> select_update(const UpdateFeed& feed, std::string_view current_version,
                                                 std::span<const std::string_view> platform_keys) {
    auto offered = parse_semver(feed.version);
    if (!offered)
        return Error("the update feed's version " + feed.version +
                     " is not a semantic version: " + offered.error().message());
    auto current = parse_semver(current_version);
    if (!current)
        return Error("the running version " + std::string(current_version) +
                     " is not a semantic version: " + current.error().message());
    // Equal precedence counts as not newer, so 0.3.0+build.9 over 0.3.0 gives nothing. Returning
    // here also means that a bad pub_date or a missing package in a feed that isn't newer goes
    // unreported.
    if (compare_precedence(*offered, *current) != std::strong_ordering::greater) return std::optional<FoundUpdate>();

    FoundUpdate found{.current_version = std::string(current_version),
                      .version = feed.version,
                      .notes = feed.notes,
                      .published = std::nullopt,
                      .package = {}};
    if (feed.pub_date) {
        auto published = parse_rfc3339(*feed.pub_date);
        if (!published) return Error("the update feed's pub_date is " + published.error().message());
        found.published = *published;
    }
    // Points into `feed`, which outlives this call; the package is copied into `found` below.
    const FeedPackage* package = nullptr;
    if (feed.platforms) {
        // The keys form the outer loop, so their order decides, not the order of the map. With an
        // appimage key ahead of the generic one, the appimage entry wins wherever it stands in the
        // feed.
        for (std::string_view key : platform_keys) {
            if (auto it = feed.platforms->find(std::string(key)); it != feed.platforms->end()) {
                package = &it->second;
                break;
            }
        }
    }
    // The top level is a fallback for when no key matched, and it needs both values: a URL without
    // its signature ends in the error below.
    if (package) {
        found.package = *package;
    } else if (feed.url && feed.signature) {
        found.package = {*feed.url, *feed.signature};
    } else {
        // Names the most specific key. The empty check is needed because front() on an empty span
        // is undefined.
        return Error("the update feed has no package for " +
                     std::string(platform_keys.empty() ? "this platform" : platform_keys.front()));
    }
    return std::optional<FoundUpdate>(std::move(found));
}

}  // namespace marlinde::updates
