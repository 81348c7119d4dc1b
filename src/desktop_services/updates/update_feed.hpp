#pragma once
// The update feed (`latest.json`): `version`, optional `notes` and
// `pub_date`, and the package of this build: `url` and `signature` at the top
// level or in the entry of `platforms` named for this platform. Read strictly
// (one JSON object, no repeated keys, every value of its type); keys not
// listed are skipped.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "desktop_services/updates/publication_time.hpp"

namespace marlinde::updates {

struct FeedPackage {
    std::string url;
    std::string signature;
};

struct UpdateFeed {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::string> url;
    std::optional<std::string> signature;
    std::optional<std::map<std::string, FeedPackage>> platforms;
};

// An update found by a check: what the answer shows and what the install needs.
struct FoundUpdate {
    std::string current_version;
    std::string version;
    std::optional<std::string> notes;
    std::optional<PublicationTime> published;
    FeedPackage package;
};

Result<UpdateFeed> parse_update_feed(std::string_view body);

// The update the feed offers over `current_version`, or nothing when its
// version is not strictly newer. `platform_keys`: entries of `platforms` to
// look for, most specific first. Fails on a version that is not SemVer, a
// publication time that is not RFC 3339, or no package for this platform.
Result<std::optional<FoundUpdate>> select_update(const UpdateFeed& feed, std::string_view current_version,
                                                 std::span<const std::string_view> platform_keys);

}  // namespace marlinde::updates
