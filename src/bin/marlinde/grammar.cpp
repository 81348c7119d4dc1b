/*
 * Turns the words of a command line into a Cli value ready to run, driven by one static tree of
 * command descriptions. parse_arguments walks down the tree by subcommand name, lets a
 * CommandParser read the remaining words at the leaf, and returns either parsed values or finished
 * help or error text with an exit code. convert_to_cli then follows the recorded path through the
 * same tree, calls the leaf's converter and pairs the command with its runner. Parsing must come
 * first, since the converters rely on the defaults it fills in.
 */
#include "bin/marlinde/grammar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <span>

#include "bin/marlinde/commands/runners.hpp"
#include "bin/marlinde/qa/smoke/local_smoke.hpp"
#include "bin/marlinde/qa/stress/local_stress.hpp"
#include "core/unicode.hpp"

namespace marlinde::cli {
namespace {

// Describes a named argument that takes a value. The field is written with underscores and is also
// the key of the parsed value; long_name derives the typed form, so space_type is given as
// --space-type.
ArgSpec option(std::string_view field, ValueKind kind, bool required = false,
               std::optional<std::string_view> default_value = std::nullopt) {
    return {field, ArgForm::Option, kind, required, default_value};
}
// A flag takes no value: its presence stores true and fill_defaults stores false when it is
// absent, so a converter can read it as required.
ArgSpec flag(std::string_view field) { return {field, ArgForm::Flag, ValueKind::Flag, false, std::nullopt}; }
// Positionals are filled in the order in which a command lists them. A WordList never gives up its
// slot, so it has to be the last positional of its command.
ArgSpec positional(std::string_view field, ValueKind kind, bool required = false,
                   std::optional<std::string_view> default_value = std::nullopt) {
    return {field, ArgForm::Positional, kind, required, default_value};
}
// The optional --db argument; the qa commands declare a required one of their own instead.
ArgSpec db() { return option("db", ValueKind::FilePath); }

// A group has subcommands but no converter or runner. parse_level recognises it by the subcommands
// and convert_to_cli by the null converter, so both must hold together; a group with an empty list
// would be parsed as a leaf.
CommandSpec group(std::string_view name, std::vector<CommandSpec> subcommands) {
    return {name, {}, std::move(subcommands), {}, nullptr, nullptr};
}
// A leaf has no subcommands, so parse_level hands its words to CommandParser, and its converter
// must not be null, as that is where convert_to_cli stops descending.
CommandSpec command(std::string_view name, std::vector<ArgSpec> args, CliConversion convert, CliRunner run) {
    return {name, std::move(args), {}, {}, convert, run};
}

// The runner of a command whose Cli form is `C`.
template <class C, Result<void> (*Run)(const C&)>
Result<void> runner_of(const CliCommand& command) {
    // std::get throws when the command holds another alternative, so the converter and the runner
    // of one tree entry must agree on the type.
    return Run(std::get<C>(command));
}

// The payload is unwrapped in two steps: runner_of takes the QaCommand out of the CliCommand, and
// this takes the QaLocalSmoke out of the QaCommand.
Result<void> run_qa_smoke(const QaCommand& command) { return run_local_smoke(std::get<QaLocalSmoke>(command).db); }
Result<void> run_qa_stress(const QaCommand& command) {
    const auto& stress = std::get<QaLocalStress>(command);
    return run_local_stress(stress.db, stress.items, stress.spaces);
}

// Builds the whole tree. Each leaf lists its arguments and a converter that reads them back by the
// same field names; the compiler does not compare the two, so a renamed field has to change in
// both. The way of reading follows the declaration: required<T> for an argument that is required,
// has a default or is a flag, optional<T> for one that may be absent from the parsed values.
CommandSpec make_tree() {
    using K = ValueKind;
    using R = ArgReader;
    return CommandSpec{
        "marlinde",
        {},
        {
            command(
                "capture", {db(), option("queue", K::Text), option("space", K::Text), positional("text", K::WordList)},
                [](R& r) -> CliCommand {
                    // An entry for text exists even when no words were typed, because
                    // fill_defaults stores an empty list.
                    return Capture{r.optional<Path>("db"), r.optional<std::string>("queue"),
                                   r.optional<std::string>("space"), r.words("text")};
                },
                runner_of<Capture, run_capture>),
            command(
                "list", {db(), option("space", K::Text), positional("view", K::Text, false, "inbox")},
                [](R& r) -> CliCommand {
                    // view is read as required although it may be left out: its default "inbox"
                    // has been stored by then.
                    return List{r.optional<Path>("db"), r.optional<std::string>("space"),
                                r.required<std::string>("view")};
                },
                runner_of<List, run_list>),
            command(
                "search",
                {db(), option("query", K::Text, true), option("space", K::Text), option("limit", K::WholeNumber)},
                [](R& r) -> CliCommand {
                    // limit has no default, so a missing one stays absent here and does not become
                    // a number.
                    return Search{r.optional<Path>("db"), r.required<std::string>("query"),
                                  r.optional<std::string>("space"), r.optional<std::uint64_t>("limit")};
                },
                runner_of<Search, run_search>),
            command(
                "delete", {db(), positional("item_id", K::Text, true)},
                [](R& r) -> CliCommand {
                    return Delete{r.optional<Path>("db"), r.required<std::string>("item_id")};
                },
                runner_of<Delete, run_delete>),
            command(
                "restore", {db(), positional("item_id", K::Text, true)},
                [](R& r) -> CliCommand {
                    return Restore{r.optional<Path>("db"), r.required<std::string>("item_id")};
                },
                runner_of<Restore, run_restore>),
            command(
                "update",
                {db(), option("space", K::Text), positional("item_id", K::Text, true), positional("text", K::WordList)},
                [](R& r) -> CliCommand {
                    // The first positional word is the item_id and the rest are the text: `update
                    // a1 buy milk` gives "a1" and the list "buy", "milk".
                    return Update{r.optional<Path>("db"), r.optional<std::string>("space"),
                                  r.required<std::string>("item_id"), r.words("text")};
                },
                runner_of<Update, run_update>),
            group("space",
                  {
                      command(
                          "types", {db()},
                          [](R& r) -> CliCommand { return SpaceCommand{SpaceTypes{r.optional<Path>("db")}}; },
                          runner_of<SpaceCommand, run_space_command>),
                      command(
                          "list", {db(), flag("include_archived")},
                          [](R& r) -> CliCommand {
                              // The `space` leaves share one runner, so the type wrapped in
                              // SpaceCommand is what tells run_space_command which operation to
                              // perform.
                              return SpaceCommand{
                                  SpaceList{r.optional<Path>("db"), r.required<bool>("include_archived")}};
                          },
                          runner_of<SpaceCommand, run_space_command>),
                      command(
                          "create", {db(), option("space_type", K::Text), positional("name", K::WordList)},
                          [](R& r) -> CliCommand {
                              return SpaceCommand{SpaceCreate{r.optional<Path>("db"),
                                                              r.optional<std::string>("space_type"), r.words("name")}};
                          },
                          runner_of<SpaceCommand, run_space_command>),
                      command(
                          "rename", {db(), positional("space_id", K::Text, true), positional("name", K::WordList)},
                          [](R& r) -> CliCommand {
                              return SpaceCommand{SpaceRename{r.optional<Path>("db"),
                                                              r.required<std::string>("space_id"), r.words("name")}};
                          },
                          runner_of<SpaceCommand, run_space_command>),
                      command(
                          "archive", {db(), positional("space_id", K::Text, true)},
                          [](R& r) -> CliCommand {
                              return SpaceCommand{
                                  SpaceArchive{r.optional<Path>("db"), r.required<std::string>("space_id")}};
                          },
                          runner_of<SpaceCommand, run_space_command>),
                      command(
                          "restore", {db(), positional("space_id", K::Text, true)},
                          [](R& r) -> CliCommand {
                              // Names need to be unique only within one group: this `restore`
                              // takes a space_id, the top-level one an item_id, and the path tells
                              // them apart.
                              return SpaceCommand{
                                  SpaceRestore{r.optional<Path>("db"), r.required<std::string>("space_id")}};
                          },
                          runner_of<SpaceCommand, run_space_command>),
                  }),
            group("sync",
                  {
                      command(
                          "status", {db()},
                          [](R& r) -> CliCommand { return SyncCommand{SyncStatusCmd{r.optional<Path>("db")}}; },
                          runner_of<SyncCommand, run_sync_command>),
                      command(
                          "run-once", {db()},
                          [](R& r) -> CliCommand { return SyncCommand{SyncRunOnce{r.optional<Path>("db")}}; },
                          runner_of<SyncCommand, run_sync_command>),
                  }),
            group("qa",
                  {
                      command(
                          "local-smoke", {option("db", K::FilePath, true)},
                          [](R& r) -> CliCommand { return QaCommand{QaLocalSmoke{r.required<Path>("db")}}; },
                          runner_of<QaCommand, run_qa_smoke>),
                      command(
                          "local-stress",
                          {option("db", K::FilePath, true), option("items", K::WholeNumber, false, "5000"),
                           option("spaces", K::WholeNumber, false, "100")},
                          [](R& r) -> CliCommand {
                              // Both numbers are present whether typed or not; left out, they are
                              // 5000 items and 100 spaces.
                              return QaCommand{QaLocalStress{r.required<Path>("db"), r.required<std::uint64_t>("items"),
                                                             r.required<std::uint64_t>("spaces")}};
                          },
                          runner_of<QaCommand, run_qa_stress>),
                  }),
            group("profile",
                  {
                      command(
                          "snapshot",
                          {option("from", K::Text, false, "stable"), option("to", K::Text, true), flag("force")},
                          [](R& r) -> CliCommand {
                              // from and to are both strings, so swapping these two reads would
                              // still compile and would exchange source and destination.
                              return ProfileCommand{ProfileSnapshot{r.required<std::string>("from"),
                                                                    r.required<std::string>("to"),
                                                                    r.required<bool>("force")}};
                          },
                          runner_of<ProfileCommand, run_profile_command>),
                  }),
            group("backup",
                  {
                      command(
                          "export", {db(), option("output", K::FilePath, true)},
                          [](R& r) -> CliCommand {
                              return BackupCommand{BackupExport{r.optional<Path>("db"), r.required<Path>("output")}};
                          },
                          runner_of<BackupCommand, run_backup_command>),
                      command(
                          "inspect", {option("input", K::FilePath, true)},
                          [](R& r) -> CliCommand { return BackupCommand{BackupInspect{r.required<Path>("input")}}; },
                          runner_of<BackupCommand, run_backup_command>),
                      command(
                          "import", {db(), option("input", K::FilePath, true), flag("confirm_replace")},
                          [](R& r) -> CliCommand {
                              // confirm_replace is false unless the flag was typed; the value is
                              // passed on to the runner and not judged here.
                              return BackupCommand{BackupImport{r.optional<Path>("db"), r.required<Path>("input"),
                                                                r.required<bool>("confirm_replace")}};
                          },
                          runner_of<BackupCommand, run_backup_command>),
                  }),
        },
        "Linux fallback CLI for Marlinde capture and queue inspection",
        nullptr,
        nullptr,
    };
}

// Changes ASCII letters only, whatever the locale, and leaves all other bytes as they are.
std::string upper(std::string_view field) {
    std::string out(field);
    for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
}

// Gives the form in which usage, help and error texts show an argument: the option space_type is
// `--space-type <SPACE_TYPE>`, a required item_id is `<ITEM_ID>`, and an optional word list text
// is `[TEXT]...`. The typed name gets dashes, the placeholder keeps its underscores.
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
    // Reached only with a form value that has no case above, since each case returns.
    return {};
}

std::string joined_path(std::string_view program, const std::vector<std::string>& path) {
    std::string out(program);
    for (const auto& name : path) out += " " + name;
    return out;
}

// A group shows just <COMMAND>. For a leaf, flags and options that may be left out are covered by
// [OPTIONS], while required options are spelled out: search gives `[OPTIONS] --query <QUERY>`.
std::string usage_line(const CommandSpec& spec, std::string_view program, const std::vector<std::string>& path) {
    std::string usage = "Usage: " + joined_path(program, path);
    if (!spec.subcommands.empty()) return usage + " <COMMAND>";
    usage += " [OPTIONS]";
    for (const auto& arg : spec.args)
        if (arg.form == ArgForm::Option && arg.required) usage += " " + display(arg);
    // A second pass puts the positionals after the required options, however the spec mixes them.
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
        // Starts at 4, the length of "help", which is not in the tree and gets its own row below.
        // For `sync` the longest name is run-once, so that row is padded to 8.
        std::size_t width = 4;
        for (const auto& sub : spec.subcommands) width = std::max(width, sub.name.size());
        for (const auto& sub : spec.subcommands) out += "  " + std::string(sub.name) + "\n";
        out += fmt::format("  {:<{}}  Print this message or the help of the given subcommand(s)\n", "help", width);
        out += "\nOptions:\n  -h, --help  Print help\n";
        return out;
    }
    std::vector<std::string> positionals, options;
    // Flags are listed with the options, since both are typed with leading dashes.
    for (const auto& arg : spec.args) (arg.form == ArgForm::Positional ? positionals : options).push_back(display(arg));
    if (!positionals.empty()) {
        out += "\nArguments:\n";
        for (const auto& p : positionals) out += "  " + p + "\n";
    }
    std::size_t width = std::string_view("-h, --help").size();
    // Option rows are indented by 6 and the -h row by 2, so an option counts 4 more than its
    // length. For search, `--query <QUERY>` has 15 characters and gives a width of 19: its row and
    // the padded -h cell both end at column 21.
    for (const auto& o : options) width = std::max(width, o.size() + 4);
    out += "\nOptions:\n";
    for (const auto& o : options) out += "      " + o + "\n";
    out += fmt::format("  {:<{}}  Print help\n", "-h, --help", width);
    return out;
}

// The outcome holds no parsed command, shows the usage of the level that failed and carries exit
// code 2.
ParseOutcome failure(std::string message, const CommandSpec& spec, std::string_view program,
                     const std::vector<std::string>& path) {
    return {std::nullopt,
            fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message,
                        usage_line(spec, program, path)),
            false, 2};
}

// One text serves two cases: help that was asked for exits with 0, help shown because a subcommand
// is missing exits with 2.
ParseOutcome help(const CommandSpec& spec, std::string_view program, const std::vector<std::string>& path, bool asked) {
    return {std::nullopt, help_text(spec, program, path), asked, asked ? 0 : 2};
}

// An empty word and a lone "-" are ordinary words. A longer word with a leading dash counts as an
// option, even "-5", so as a value it must be joined with "=" or, as a positional, follow "--".
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Decimal digits with an optional leading "+", within the unsigned 64-bit range.
std::optional<std::string> whole_number_error(std::string_view word, std::uint64_t& out) {
    std::string_view digits = word;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Both an empty word and a lone "+" end here.
    if (digits.empty()) return "cannot parse integer from empty string";
    // Checked before the conversion so that `12x` is reported as a bad digit. After this only the
    // range can fail, as with 18446744073709551616, one past the largest value.
    for (char c : digits)
        if (c < '0' || c > '9') return "invalid digit found in string";
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec != std::errc() || end != digits.data() + digits.size()) return "number too large to fit in target type";
    return std::nullopt;
}

// Parses the words after one command's name against its arguments.
class CommandParser {
public:
    // Members are initialised in the order of their declaration, so path_ is filled before parsed_
    // copies it. The parser keeps its own path for usage lines in errors and help.
    CommandParser(const CommandSpec& spec, std::string_view program, std::vector<std::string> path)
            : spec_(spec), program_(program), path_(std::move(path)), parsed_{path_, {}} {
        for (const auto& arg : spec.args)
            if (arg.form == ArgForm::Positional) positionals_.push_back(&arg);
    }

    // Reads the words once from left to right and stops at the first problem or request for help.
    // The result is moved out at the end, so one parser serves one command line.
    ParseOutcome parse(std::span<const std::string> words) {
        bool options_ended = false;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& word = words[i];
            std::optional<ParseOutcome> stop;
            // The first "--" ends the options and is dropped; a second one is a plain word.
            // `capture -- --later` therefore stores "--later" as text.
            if (!options_ended && word == "--")
                options_ended = true;
            else if (!options_ended && looks_like_option(word))
                stop = take_option(words, i);
            else
                stop = take_positional(word);
            if (stop) return std::move(*stop);
        }
        // Runs before the defaults are filled, so a default cannot stand in for a required
        // argument that was left out.
        if (auto stop = check_required()) return std::move(*stop);
        if (auto stop = fill_defaults()) return std::move(*stop);
        return {std::move(parsed_), {}, false, 0};
    }

private:
    ParseOutcome fail(std::string message) const { return failure(std::move(message), spec_, program_, path_); }

    // Checks a value against its kind and stores it.
    std::optional<ParseOutcome> store(const ArgSpec& arg, const std::string& word) {
        std::string shown = display(arg);
        switch (arg.kind) {
            case ValueKind::FilePath:
                // An empty path is refused, as in `--db=`, while an empty Text value is stored.
                // Paths get no UTF-8 check here, so a file name in other bytes is accepted.
                if (word.empty()) return fail(fmt::format("a value is required for '{}' but none was supplied", shown));
                parsed_.values[std::string(arg.field)] = Path(word);
                return std::nullopt;
            case ValueKind::Text:
                if (!is_valid_utf8(word)) return fail("invalid UTF-8 was detected in one or more arguments");
                parsed_.values[std::string(arg.field)] = word;
                return std::nullopt;
            case ValueKind::WordList: {
                if (!is_valid_utf8(word)) return fail("invalid UTF-8 was detected in one or more arguments");
                auto& list = parsed_.values[std::string(arg.field)];
                // A new entry starts with the variant's first alternative, so it is made a Words
                // unless it is one already; later words are appended to the same list.
                if (!std::holds_alternative<Words>(list)) list = Words{};
                std::get<Words>(list).push_back(word);
                return std::nullopt;
            }
            case ValueKind::WholeNumber: {
                std::uint64_t number = 0;
                if (auto problem = whole_number_error(word, number))
                    return fail(fmt::format("invalid value '{}' for '{}': {}", word, shown, *problem));
                parsed_.values[std::string(arg.field)] = number;
                return std::nullopt;
            }
            // Flags do not normally come this way, as take_option and fill_defaults write them
            // directly.
            case ValueKind::Flag: parsed_.values[std::string(arg.field)] = true; return std::nullopt;
        }
        return std::nullopt;
    }

    // "--name", "--name=value" or "--name value" (taking the next word); `i`
    // moves past a value taken from the next word.
    std::optional<ParseOutcome> take_option(std::span<const std::string> words, std::size_t& i) {
        const std::string& word = words[i];
        // Takes effect as soon as it is met, so required arguments that are still missing do not
        // matter; an error in an earlier word comes first.
        if (word == "-h" || word == "--help") return help(spec_, program_, path_, true);
        // Apart from -h there are no single-dash options, so other such words end here.
        if (!word.starts_with("--")) return fail(fmt::format("unexpected argument '{}' found", word));
        std::string_view body = std::string_view(word).substr(2);
        std::optional<std::string> inline_value;
        // Splits at the first "=": `--query=a=b` has the value "a=b", and `--query=` an empty one.
        if (auto eq = body.find('='); eq != std::string_view::npos) {
            inline_value = std::string(body.substr(eq + 1));
            body = body.substr(0, eq);
        }
        // Positionals are left out of the search, so `--view` is unknown although list has a field
        // of that name.
        auto found = std::find_if(spec_.args.begin(), spec_.args.end(), [&](const ArgSpec& arg) {
            return arg.form != ArgForm::Positional && long_name(arg.field) == body;
        });
        if (found == spec_.args.end()) return fail(fmt::format("unexpected argument '--{}' found", body));
        // Relies on the defaults being filled after all words are read; filled earlier, a default
        // would look like a first use.
        if (parsed_.values.contains(found->field))
            return fail(fmt::format("the argument '{}' cannot be used multiple times", display(*found)));
        if (found->form == ArgForm::Flag) {
            if (inline_value)
                return fail(fmt::format("unexpected value '{}' for '{}' found; no more were expected", *inline_value,
                                        display(*found)));
            parsed_.values[std::string(found->field)] = true;
            return std::nullopt;
        }
        // A joined value is taken as it is, even with a leading dash. A separate one must not look
        // like an option, so `--query --limit 5` reports a missing value for --query and does not
        // search for "--limit".
        std::string value;
        if (inline_value)
            value = *inline_value;
        else if (i + 1 < words.size() && !looks_like_option(words[i + 1]))
            value = words[++i];
        else
            return fail(fmt::format("a value is required for '{}' but none was supplied", display(*found)));
        return store(*found, value);
    }

    // The next positional slot; a word list keeps taking words.
    std::optional<ParseOutcome> take_positional(const std::string& word) {
        // With no slot left the word is refused: `delete a1 b2` fails on b2. A command that ends
        // in a word list does not get here, because that slot stays open.
        if (next_positional_ >= positionals_.size()) return fail(fmt::format("unexpected argument '{}' found", word));
        const ArgSpec& slot = *positionals_[next_positional_];
        if (auto error = store(slot, word)) return error;
        if (slot.kind != ValueKind::WordList) ++next_positional_;
        return std::nullopt;
    }

    // Names all missing arguments in one message, so the user need not find them one run at a
    // time.
    std::optional<ParseOutcome> check_required() const {
        std::vector<std::string> missing;
        for (const auto& arg : spec_.args)
            if (arg.required && !parsed_.values.contains(arg.field)) missing.push_back(display(arg));
        if (missing.empty()) return std::nullopt;
        std::string message = "the following required arguments were not provided:";
        for (const auto& m : missing) message += "\n  " + m;
        return fail(message);
    }

    // Defaults, flags not given as false, word lists not given as empty.
    std::optional<ParseOutcome> fill_defaults() {
        // An option that was neither given nor has a default stays absent from the values, which
        // is how a converter can tell that it was left out.
        for (const auto& arg : spec_.args) {
            if (parsed_.values.contains(arg.field)) continue;
            // A default passes through store like a typed word, so "5000" becomes the number 5000
            // under the same checks.
            if (arg.default_value) {
                if (auto error = store(arg, std::string(*arg.default_value))) return error;
            } else if (arg.kind == ValueKind::Flag) {
                parsed_.values[std::string(arg.field)] = false;
            } else if (arg.kind == ValueKind::WordList) {
                parsed_.values[std::string(arg.field)] = Words{};
            }
        }
        return std::nullopt;
    }

    // Held by reference, and positionals_ points into its args, so the spec must outlive the
    // parser; the static tree does.
    const CommandSpec& spec_;
    std::string_view program_;
    std::vector<std::string> path_;
    ParsedCommand parsed_;
    std::vector<const ArgSpec*> positionals_;
    // Slot for the next plain word; it stops moving once it reaches a word list.
    std::size_t next_positional_ = 0;
};

// Consumes one word per level and calls itself with the rest, while path collects the names for
// the parsed result and the usage lines. `space list --include-archived` uses up two words here
// and leaves one to the parser.
ParseOutcome parse_level(const CommandSpec& spec, std::span<const std::string> words, std::string_view program,
                         std::vector<std::string> path) {
    if (spec.subcommands.empty()) return CommandParser(spec, program, std::move(path)).parse(words);
    if (words.empty()) return help(spec, program, path, false);
    const std::string& word = words.front();
    if (word == "-h" || word == "--help") return help(spec, program, path, true);
    // Read only at group level and ahead of the subcommand names, so no subcommand can be called
    // help, while `capture help` simply captures that word. `help space list` goes down two levels
    // and shows the help of space list; an unknown name is reported with the usage of the last
    // level found.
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
    // Groups take no options besides help, so `--db` has to come after the leaf's name.
    if (looks_like_option(word))
        return failure(fmt::format("unexpected argument '{}' found", word), spec, program, path);
    auto sub = std::find_if(spec.subcommands.begin(), spec.subcommands.end(),
                            [&](const CommandSpec& c) { return c.name == word; });
    if (sub == spec.subcommands.end())
        return failure(fmt::format("unrecognized subcommand '{}'", word), spec, program, path);
    path.push_back(word);
    return parse_level(*sub, words.subspan(1), program, std::move(path));
}

}  // namespace

// Used both to display and to match options, so the name shown is the name accepted:
// include_archived becomes include-archived.
std::string long_name(std::string_view field) {
    std::string out(field);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// Built on the first call and kept until the program ends, so the references and pointers into it
// that parsing and conversion use stay valid.
const CommandSpec& build_cli_command() {
    static const CommandSpec tree = make_tree();
    return tree;
}

// args must not start with the program's name: its first word is looked up as a subcommand, and
// program appears only in usage text.
ParseOutcome parse_arguments(const std::vector<std::string>& args, std::string_view program) {
    return parse_level(build_cli_command(), args, program, {});
}

std::variant<Cli, std::string> convert_to_cli(const ParsedCommand& parsed) {
    const CommandSpec* spec = &build_cli_command();
    // Goes down one name per level until a spec has a converter. A path recorded by
    // parse_arguments always leads to a leaf, so the two errors concern a ParsedCommand made in
    // another way.
    for (std::size_t level = 0; !spec->convert; ++level) {
        if (parsed.path.size() <= level) return std::string("a subcommand is required but one was not provided");
        auto sub = std::find_if(spec->subcommands.begin(), spec->subcommands.end(),
                                [&](const CommandSpec& c) { return c.name == parsed.path[level]; });
        if (sub == spec->subcommands.end())
            return fmt::format("the subcommand '{}' wasn't recognized", parsed.path[level]);
        spec = &*sub;
    }
    ArgReader reader{parsed, std::nullopt};
    CliCommand command = spec->convert(reader);
    // The converter returns a command even when a read has failed, so the error is checked before
    // that command is used.
    if (reader.error) return *reader.error;
    return Cli{std::move(command), spec->run};
}

}  // namespace marlinde::cli
