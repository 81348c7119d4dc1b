/*
 * Holds arguments as plain values without behaviour. Related commands are grouped in a variant of
 * their own, which is one alternative of the outer variant, so such a command is unpacked in two
 * steps. An absent optional stays absent here, and it is left to the runners to decide what that
 * means.
 */
#pragma once
// The parsed command line of `marlinde`: one variant per command, one field
// per argument.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace marlinde::cli {

using Path = std::filesystem::path;
using Words = std::vector<std::string>;

// The words stay separate as typed; the runner joins them with single spaces.
struct Capture {
    std::optional<Path> db;
    std::optional<std::string> queue;
    std::optional<std::string> space;
    Words text;
};
struct List {
    std::optional<Path> db;
    std::optional<std::string> space;
    std::string view;
};
struct Search {
    std::optional<Path> db;
    std::string query;
    std::optional<std::string> space;
    std::optional<std::uint64_t> limit;
};
struct Delete {
    std::optional<Path> db;
    std::string item_id;
};
struct Restore {
    std::optional<Path> db;
    std::string item_id;
};
// Both changes are optional: without words the body stays as it is, without a space the item stays
// where it is, and with neither the stored item is just printed.
struct Update {
    std::optional<Path> db;
    std::optional<std::string> space;
    std::string item_id;
    Words text;
};

struct SpaceTypes {
    std::optional<Path> db;
};
struct SpaceList {
    std::optional<Path> db;
    bool include_archived = false;
};
struct SpaceCreate {
    std::optional<Path> db;
    std::optional<std::string> space_type;
    Words name;
};
struct SpaceRename {
    std::optional<Path> db;
    std::string space_id;
    Words name;
};
struct SpaceArchive {
    std::optional<Path> db;
    std::string space_id;
};
struct SpaceRestore {
    std::optional<Path> db;
    std::string space_id;
};
using SpaceCommand = std::variant<SpaceTypes, SpaceList, SpaceCreate, SpaceRename, SpaceArchive, SpaceRestore>;

struct SyncStatusCmd {
    std::optional<Path> db;
};
struct SyncRunOnce {
    std::optional<Path> db;
};
using SyncCommand = std::variant<SyncStatusCmd, SyncRunOnce>;

// The path is not optional in the QA commands, so there is no absent case to fall back from.
struct QaLocalSmoke {
    Path db;
};
struct QaLocalStress {
    Path db;
    std::uint64_t items = 5000;
    std::uint64_t spaces = 100;
};
using QaCommand = std::variant<QaLocalSmoke, QaLocalStress>;

struct ProfileSnapshot {
    std::string from;
    std::string to;
    bool force = false;
};
using ProfileCommand = std::variant<ProfileSnapshot>;

struct BackupExport {
    std::optional<Path> db;
    Path output;
};
// Has no database path because inspecting reads just the archive.
struct BackupInspect {
    Path input;
};
// The confirmation is off unless given and is passed to the import as it stands.
struct BackupImport {
    std::optional<Path> db;
    Path input;
    bool confirm_replace = false;
};
using BackupCommand = std::variant<BackupExport, BackupInspect, BackupImport>;

using CliCommand = std::variant<Capture, List, Search, Delete, Restore, Update, SpaceCommand, SyncCommand, QaCommand,
                                ProfileCommand, BackupCommand>;

// Runs a command; prints its JSON line on success.
using CliRunner = Result<void> (*)(const CliCommand&);

// The two fields must belong together: the runner receives the whole variant and has to find its
// own command in it. The pointer starts as null and must be set before it is called.
struct Cli {
    CliCommand command;
    CliRunner run = nullptr;  // the runner of the command's row in the command table
};

}  // namespace marlinde::cli
