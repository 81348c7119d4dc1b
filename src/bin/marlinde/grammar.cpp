#include "bin/marlinde/grammar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <span>

#include "core/unicode.hpp"

namespace marlinde::cli {
namespace {

ArgSpec option(std::string_view field, ValueKind kind, bool required = false,
               std::optional<std::string_view> default_value = std::nullopt) {
    return {field, ArgForm::Option, kind, required, default_value};
}
ArgSpec flag(std::string_view field) { return {field, ArgForm::Flag, ValueKind::Flag, false, std::nullopt}; }
ArgSpec positional(std::string_view field, ValueKind kind, bool required = false,
                   std::optional<std::string_view> default_value = std::nullopt) {
    return {field, ArgForm::Positional, kind, required, default_value};
}
ArgSpec db() { return option("db", ValueKind::FilePath); }

CommandSpec make_tree() {
    using K = ValueKind;
    return CommandSpec{
        "marlinde",
        {},
        {
            {"capture", {db(), option("queue", K::Text), option("space", K::Text), positional("text", K::WordList)}, {}, {}},
            {"list", {db(), option("space", K::Text), positional("view", K::Text, false, "inbox")}, {}, {}},
            {"search",
             {db(), option("query", K::Text, true), option("space", K::Text), option("limit", K::WholeNumber)}, {}, {}},
            {"delete", {db(), positional("item_id", K::Text, true)}, {}, {}},
            {"restore", {db(), positional("item_id", K::Text, true)}, {}, {}},
            {"update",
             {db(), option("space", K::Text), positional("item_id", K::Text, true), positional("text", K::WordList)}, {}, {}},
            {"space",
             {},
             {
                 {"types", {db()}, {}, {}},
                 {"list", {db(), flag("include_archived")}, {}, {}},
                 {"create", {db(), option("space_type", K::Text), positional("name", K::WordList)}, {}, {}},
                 {"rename", {db(), positional("space_id", K::Text, true), positional("name", K::WordList)}, {}, {}},
                 {"archive", {db(), positional("space_id", K::Text, true)}, {}, {}},
                 {"restore", {db(), positional("space_id", K::Text, true)}, {}, {}},
             },
             {}},
            {"sync", {}, {{"status", {db()}, {}, {}}, {"run-once", {db()}, {}, {}}}, {}},
            {"qa",
             {},
             {
                 {"local-smoke", {option("db", K::FilePath, true)}, {}, {}},
                 {"local-stress",
                  {option("db", K::FilePath, true), option("items", K::WholeNumber, false, "5000"),
                   option("spaces", K::WholeNumber, false, "100")},
                  {},
                  {}},
             },
             {}},
            {"profile",
             {},
             {{"snapshot",
               {option("from", K::Text, false, "stable"), option("to", K::Text, true), flag("force")}, {}, {}}},
             {}},
            {"backup",
             {},
             {
                 {"export", {db(), option("output", K::FilePath, true)}, {}, {}},
                 {"inspect", {option("input", K::FilePath, true)}, {}, {}},
                 {"import", {db(), option("input", K::FilePath, true), flag("confirm_replace")}, {}, {}},
             },
             {}},
        },
        "Linux fallback CLI for Marlinde capture and queue inspection",
    };
}

std::string upper(std::string_view field) {
    std::string out(field);
    for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
}

std::string display(const ArgSpec& arg) {
    switch (arg.form) {
        case ArgForm::Flag: return "--" + long_name(arg.field);
        case ArgForm::Option: return fmt::format("--{} <{}>", long_name(arg.field), upper(arg.field));
        case ArgForm::Positional: {
            std::string shown = arg.required ? "<" + upper(arg.field) + ">" : "[" + upper(arg.field) + "]";
            if (arg.kind == ValueKind::WordList) shown += "...";
            return shown;
        }
    }
    return {};
}

std::string joined_path(std::string_view program, const std::vector<std::string>& path) {
    std::string out(program);
    for (const auto& name : path) out += " " + name;
    return out;
}

std::string usage_line(const CommandSpec& spec, std::string_view program, const std::vector<std::string>& path) {
    std::string usage = "Usage: " + joined_path(program, path);
    if (!spec.subcommands.empty()) return usage + " <COMMAND>";
    usage += " [OPTIONS]";
    for (const auto& arg : spec.args)
        if (arg.form == ArgForm::Option && arg.required) usage += " " + display(arg);
    for (const auto& arg : spec.args)
        if (arg.form == ArgForm::Positional) usage += " " + display(arg);
    return usage;
}

std::string help_text(const CommandSpec& spec, std::string_view program, const std::vector<std::string>& path) {
    std::string out;
    if (!spec.about.empty()) out += std::string(spec.about) + "\n\n";
    out += usage_line(spec, program, path) + "\n";
    if (!spec.subcommands.empty()) {
        out += "\nCommands:\n";
        std::size_t width = 4;
        for (const auto& sub : spec.subcommands) width = std::max(width, sub.name.size());
        for (const auto& sub : spec.subcommands) out += "  " + std::string(sub.name) + "\n";
        out += fmt::format("  {:<{}}  Print this message or the help of the given subcommand(s)\n", "help", width);
        out += "\nOptions:\n  -h, --help  Print help\n";
        return out;
    }
    std::vector<std::string> positionals, options;
    for (const auto& arg : spec.args)
        (arg.form == ArgForm::Positional ? positionals : options).push_back(display(arg));
    if (!positionals.empty()) {
        out += "\nArguments:\n";
        for (const auto& p : positionals) out += "  " + p + "\n";
    }
    std::size_t width = std::string_view("-h, --help").size();
    for (const auto& o : options) width = std::max(width, o.size() + 4);
    out += "\nOptions:\n";
    for (const auto& o : options) out += "      " + o + "\n";
    out += fmt::format("  {:<{}}  Print help\n", "-h, --help", width);
    return out;
}

ParseOutcome failure(std::string message, const CommandSpec& spec, std::string_view program,
                     const std::vector<std::string>& path) {
    return {std::nullopt,
            fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                        usage_line(spec, program, path)),
            false, 2};
}

ParseOutcome help(const CommandSpec& spec, std::string_view program, const std::vector<std::string>& path,
                  bool asked) {
    return {std::nullopt, help_text(spec, program, path), asked, asked ? 0 : 2};
}

bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Decimal digits with an optional leading "+", within the unsigned 64-bit range.
std::optional<std::string> whole_number_error(std::string_view word, std::uint64_t& out) {
    std::string_view digits = word;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return "cannot parse integer from empty string";
    for (char c : digits)
        if (c < '0' || c > '9') return "invalid digit found in string";
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec != std::errc() || end != digits.data() + digits.size()) return "number too large to fit in target type";
    return std::nullopt;
}

ParseOutcome parse_command(const CommandSpec& spec, std::span<const std::string> words, std::string_view program,
                           std::vector<std::string> path) {
    ParsedCommand parsed{path, {}};
    std::size_t next_positional = 0;
    std::vector<const ArgSpec*> positionals;
    for (const auto& arg : spec.args)
        if (arg.form == ArgForm::Positional) positionals.push_back(&arg);

    // Checks a value against its kind and stores it.
    auto store = [&](const ArgSpec& arg, const std::string& word) -> std::optional<ParseOutcome> {
        std::string shown = display(arg);
        switch (arg.kind) {
            case ValueKind::FilePath:
                if (word.empty())
                    return failure(fmt::format("a value is required for '{}' but none was supplied", shown), spec,
                                   program, path);
                parsed.values[std::string(arg.field)] = Path(word);
                return std::nullopt;
            case ValueKind::Text:
                if (!is_valid_utf8(word)) return failure("invalid UTF-8 was detected in one or more arguments", spec, program, path);
                parsed.values[std::string(arg.field)] = word;
                return std::nullopt;
            case ValueKind::WordList: {
                if (!is_valid_utf8(word)) return failure("invalid UTF-8 was detected in one or more arguments", spec, program, path);
                auto& list = parsed.values[std::string(arg.field)];
                if (!std::holds_alternative<Words>(list)) list = Words{};
                std::get<Words>(list).push_back(word);
                return std::nullopt;
            }
            case ValueKind::WholeNumber: {
                std::uint64_t number = 0;
                if (auto problem = whole_number_error(word, number))
                    return failure(fmt::format("invalid value '{}' for '{}': {}", word, shown, *problem), spec, program,
                                   path);
                parsed.values[std::string(arg.field)] = number;
                return std::nullopt;
            }
            case ValueKind::Flag: parsed.values[std::string(arg.field)] = true; return std::nullopt;
        }
        return std::nullopt;
    };

    bool options_ended = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!options_ended && word == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && looks_like_option(word)) {
            if (word == "-h" || word == "--help") return help(spec, program, path, true);
            if (!word.starts_with("--")) return failure(fmt::format("unexpected argument '{}' found", word), spec, program, path);
            std::string_view body = std::string_view(word).substr(2);
            std::optional<std::string> inline_value;
            if (auto eq = body.find('='); eq != std::string_view::npos) {
                inline_value = std::string(body.substr(eq + 1));
                body = body.substr(0, eq);
            }
            auto found = std::find_if(spec.args.begin(), spec.args.end(), [&](const ArgSpec& arg) {
                return arg.form != ArgForm::Positional && long_name(arg.field) == body;
            });
            if (found == spec.args.end())
                return failure(fmt::format("unexpected argument '--{}' found", body), spec, program, path);
            if (parsed.values.contains(found->field))
                return failure(fmt::format("the argument '{}' cannot be used multiple times", display(*found)), spec,
                               program, path);
            if (found->form == ArgForm::Flag) {
                if (inline_value)
                    return failure(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                               *inline_value, display(*found)),
                                   spec, program, path);
                parsed.values[std::string(found->field)] = true;
                continue;
            }
            std::string value;
            if (inline_value) {
                value = *inline_value;
            } else if (i + 1 < words.size() && !looks_like_option(words[i + 1])) {
                value = words[++i];
            } else {
                return failure(fmt::format("a value is required for '{}' but none was supplied", display(*found)), spec,
                               program, path);
            }
            if (auto error = store(*found, value)) return *error;
            continue;
        }
        if (next_positional >= positionals.size())
            return failure(fmt::format("unexpected argument '{}' found", word), spec, program, path);
        const ArgSpec& slot = *positionals[next_positional];
        if (auto error = store(slot, word)) return *error;
        if (slot.kind != ValueKind::WordList) ++next_positional;
    }

    std::vector<std::string> missing;
    for (const auto& arg : spec.args)
        if (arg.required && !parsed.values.contains(arg.field)) missing.push_back(display(arg));
    if (!missing.empty()) {
        std::string message = "the following required arguments were not provided:";
        for (const auto& m : missing) message += "\n  " + m;
        return failure(message, spec, program, path);
    }
    for (const auto& arg : spec.args) {
        if (parsed.values.contains(arg.field)) continue;
        if (arg.default_value) {
            if (auto error = store(arg, std::string(*arg.default_value))) return *error;
        } else if (arg.kind == ValueKind::Flag) {
            parsed.values[std::string(arg.field)] = false;
        } else if (arg.kind == ValueKind::WordList) {
            parsed.values[std::string(arg.field)] = Words{};
        }
    }
    return {std::move(parsed), {}, false, 0};
}

ParseOutcome parse_level(const CommandSpec& spec, std::span<const std::string> words, std::string_view program,
                         std::vector<std::string> path) {
    if (spec.subcommands.empty()) return parse_command(spec, words, program, std::move(path));
    if (words.empty()) return help(spec, program, path, false);
    const std::string& word = words.front();
    if (word == "-h" || word == "--help") return help(spec, program, path, true);
    if (word == "help") {
        const CommandSpec* target = &spec;
        for (const auto& name : words.subspan(1)) {
            auto sub = std::find_if(target->subcommands.begin(), target->subcommands.end(),
                                    [&](const CommandSpec& c) { return c.name == name; });
            if (sub == target->subcommands.end())
                return failure(fmt::format("unrecognized subcommand '{}'", name), *target, program, path);
            target = &*sub;
            path.push_back(name);
        }
        return help(*target, program, path, true);
    }
    if (looks_like_option(word)) return failure(fmt::format("unexpected argument '{}' found", word), spec, program, path);
    auto sub = std::find_if(spec.subcommands.begin(), spec.subcommands.end(),
                            [&](const CommandSpec& c) { return c.name == word; });
    if (sub == spec.subcommands.end())
        return failure(fmt::format("unrecognized subcommand '{}'", word), spec, program, path);
    path.push_back(word);
    return parse_level(*sub, words.subspan(1), program, std::move(path));
}

// ---- conversion into Cli ----

struct Reader {
    const ParsedCommand& parsed;
    std::optional<std::string> error;

    template <class T>
    std::optional<T> optional(std::string_view field) {
        auto it = parsed.values.find(field);
        if (it == parsed.values.end()) return std::nullopt;
        if (const T* value = std::get_if<T>(&it->second)) return *value;
        return std::nullopt;
    }
    template <class T>
    T required(std::string_view field) {
        if (auto value = optional<T>(field)) return *value;
        if (!error) error = fmt::format("the following required argument was not provided: {}", field);
        return T{};
    }
    Words words(std::string_view field) { return optional<Words>(field).value_or(Words{}); }
};

}  // namespace

std::string long_name(std::string_view field) {
    std::string out(field);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

const CommandSpec& build_cli_command() {
    static const CommandSpec tree = make_tree();
    return tree;
}

ParseOutcome parse_arguments(const std::vector<std::string>& args, std::string_view program) {
    return parse_level(build_cli_command(), args, program, {});
}

std::variant<Cli, std::string> convert_to_cli(const ParsedCommand& parsed) {
    Reader r{parsed, std::nullopt};
    const auto& path = parsed.path;
    auto unknown = [&](std::size_t level) -> std::variant<Cli, std::string> {
        if (path.size() <= level) return std::string("a subcommand is required but one was not provided");
        return fmt::format("the subcommand '{}' wasn't recognized", path[level]);
    };
    if (path.empty()) return unknown(0);
    const std::string& top = path[0];
    auto sub = [&](std::string_view name) { return path.size() > 1 && path[1] == name; };
    CliCommand command;
    if (top == "capture") {
        command = Capture{r.optional<Path>("db"), r.optional<std::string>("queue"), r.optional<std::string>("space"), r.words("text")};
    } else if (top == "list") {
        command = List{r.optional<Path>("db"), r.optional<std::string>("space"), r.required<std::string>("view")};
    } else if (top == "search") {
        command = Search{r.optional<Path>("db"), r.required<std::string>("query"), r.optional<std::string>("space"),
                         r.optional<std::uint64_t>("limit")};
    } else if (top == "delete") {
        command = Delete{r.optional<Path>("db"), r.required<std::string>("item_id")};
    } else if (top == "restore") {
        command = Restore{r.optional<Path>("db"), r.required<std::string>("item_id")};
    } else if (top == "update") {
        command = Update{r.optional<Path>("db"), r.optional<std::string>("space"), r.required<std::string>("item_id"),
                         r.words("text")};
    } else if (top == "space") {
        if (sub("types")) command = SpaceCommand{SpaceTypes{r.optional<Path>("db")}};
        else if (sub("list")) command = SpaceCommand{SpaceList{r.optional<Path>("db"), r.required<bool>("include_archived")}};
        else if (sub("create")) command = SpaceCommand{SpaceCreate{r.optional<Path>("db"), r.optional<std::string>("space_type"), r.words("name")}};
        else if (sub("rename")) command = SpaceCommand{SpaceRename{r.optional<Path>("db"), r.required<std::string>("space_id"), r.words("name")}};
        else if (sub("archive")) command = SpaceCommand{SpaceArchive{r.optional<Path>("db"), r.required<std::string>("space_id")}};
        else if (sub("restore")) command = SpaceCommand{SpaceRestore{r.optional<Path>("db"), r.required<std::string>("space_id")}};
        else return unknown(1);
    } else if (top == "sync") {
        if (sub("status")) command = SyncCommand{SyncStatusCmd{r.optional<Path>("db")}};
        else if (sub("run-once")) command = SyncCommand{SyncRunOnce{r.optional<Path>("db")}};
        else return unknown(1);
    } else if (top == "qa") {
        if (sub("local-smoke")) command = QaCommand{QaLocalSmoke{r.required<Path>("db")}};
        else if (sub("local-stress"))
            command = QaCommand{QaLocalStress{r.required<Path>("db"), r.required<std::uint64_t>("items"),
                                              r.required<std::uint64_t>("spaces")}};
        else return unknown(1);
    } else if (top == "profile") {
        if (sub("snapshot"))
            command = ProfileCommand{ProfileSnapshot{r.required<std::string>("from"), r.required<std::string>("to"),
                                                     r.required<bool>("force")}};
        else return unknown(1);
    } else if (top == "backup") {
        if (sub("export")) command = BackupCommand{BackupExport{r.optional<Path>("db"), r.required<Path>("output")}};
        else if (sub("inspect")) command = BackupCommand{BackupInspect{r.required<Path>("input")}};
        else if (sub("import"))
            command = BackupCommand{BackupImport{r.optional<Path>("db"), r.required<Path>("input"),
                                                 r.required<bool>("confirm_replace")}};
        else return unknown(1);
    } else {
        return unknown(0);
    }
    if (r.error) return *r.error;
    return Cli{std::move(command)};
}

}  // namespace marlinde::cli
