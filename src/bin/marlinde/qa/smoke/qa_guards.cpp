/*
 * Decides whether a QA run may start, by a chain of checks that stops at the first failure. The
 * environment is read first, then the database path is tested for existence, then its parent
 * directory is resolved and compared with the resolved temporary directory. The order fixes which
 * message a user sees when several things are wrong. The kind of run changes just the wording.
 */
#include "bin/marlinde/qa/smoke/qa_guards.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/profile.hpp"
#include "core/unicode.hpp"

namespace marlinde::cli {
namespace {

std::string run_name(QaRunKind kind) { return kind == QaRunKind::Smoke ? "QA smoke" : "QA stress"; }

// A dangling link still names something: no-follow status.
bool path_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The path without its last component, from its text alone; none for a root.
// A trailing separator does not make an empty last component.
std::optional<std::filesystem::path> parent_of(std::filesystem::path path) {
    // "/tmp/a/" is first cut to "/tmp/a", so its parent is "/tmp" and not "/tmp/a".
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    if (!path.has_relative_path()) return std::nullopt;
    return path.parent_path();
}

bool lies_within(const std::filesystem::path& path, const std::filesystem::path& root) {
    // Compares whole components, so "/t/tmpx" is not inside "/t/tmp" although the text begins the
    // same. A path equal to the root counts as inside. Both paths must be canonical, since ".."
    // and links are not resolved here.
    auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    (void)path_at;
    return root_end == root.end();
}

}  // namespace

Error qa_profile_required_error() { return Error("marlinde qa commands require MARLINDE_PROFILE"); }

Error qa_database_parent_error(QaRunKind kind, const std::error_code&) {
    return Error(run_name(kind) + " database parent must already exist");
}

Result<void> check_qa_environment(const std::filesystem::path& db, QaRunKind kind) {
    if (read_env_utf8("MARLINDE_QA") != "1") return Error("marlinde qa commands require MARLINDE_QA=1");
    auto profile = read_env_utf8("MARLINDE_PROFILE");
    if (!profile) return qa_profile_required_error();
    // Trimming serves the emptiness test alone; the comparison with "stable" is exact, so "
    // stable" and "Stable" pass as other names.
    if (trim_white_space(*profile).empty() || *profile == "stable")
        return Error("marlinde qa commands require a non-stable MARLINDE_PROFILE");

    const std::string name = run_name(kind);
    if (path_exists(db)) return Error(name + " database must not already exist");
    auto parent = parent_of(db);
    if (!parent) return Error(name + " database needs a parent directory");
    std::error_code error;
    // A bare file name has the empty path as its parent, which names no directory.
    if (parent->empty())
        return qa_database_parent_error(kind, std::make_error_code(std::errc::no_such_file_or_directory));
    // The parent is resolved and not the database path, because canonical needs a path that exists
    // and the database must not.
    auto canonical_parent = std::filesystem::canonical(*parent, error);
    if (error) return qa_database_parent_error(kind, error);
    auto temp = std::filesystem::temp_directory_path(error);
    if (error) return Error(error.message());
    auto canonical_temp = std::filesystem::canonical(temp, error);
    if (error) return Error(error.message());
    if (!lies_within(canonical_parent, canonical_temp))
        return Error(name + " database must live under " + canonical_temp.string());
    return ok();
}

}  // namespace marlinde::cli
