// Times the store operations on generated stores of growing size next to
// their floor: the same statements, recorded from our connection, run
// through the raw SQLite C API in the same transactions.
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_data.hpp"
#include "bench_report.hpp"
#include "core/records/item.hpp"
#include "core/sqlite/db.hpp"
#include "core/store_facade/items/capture.hpp"
#include "core/store_facade/items/query.hpp"
#include "core/store_facade/items/reorder.hpp"
#include "core/store_facade/items/search.hpp"
#include "core/store_facade/open/store_open.hpp"
#include "core/unicode.hpp"
#include "sql_replay.hpp"

namespace marlinde::bench {
namespace {

namespace fs = std::filesystem;
using Step = std::function<void()>;

// A scenario makes, for one open store, the step that one timed call runs.
struct Scenario {
    std::string name;
    int iterations;
    bool changes_store;
    std::function<Step(LocalStore&)> make_step;
};

// The best of the runs: other load on the machine only ever adds time, and
// it adds it to ours and to the floor alike.
double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

sqlite3* raw_connection(LocalStore& store) {
    auto lock = expect(store.lock(), "lock store");
    return (*lock).raw();
}

Row run_scenario(const Scenario& scenario, const fs::path& base, const fs::path& work, std::size_t size) {
    std::fprintf(stderr, "  %s\n", scenario.name.c_str());
    const fs::path recorded = work / "recorded.sqlite";
    const fs::path timed = work / "timed.sqlite";
    const fs::path floor = work / "floor.sqlite";
    if (scenario.changes_store) {
        copy_database(base, recorded);
        copy_database(base, timed);
        copy_database(base, floor);
    }
    const fs::path& record_path = scenario.changes_store ? recorded : base;
    const fs::path& timed_path = scenario.changes_store ? timed : base;
    const fs::path& floor_path = scenario.changes_store ? floor : base;

    std::vector<StatementList> runs;
    {
        auto store = expect(open_local_store_at(record_path), "open store");
        Step step = scenario.make_step(store);
        StatementRecorder recorder(raw_connection(store));
        for (int i = 0; i < scenario.iterations; ++i) {
            recorder.next_run();
            step();
        }
        runs = recorder.take_runs();
    }

    // Ours and the floor take turns, so load from elsewhere hits both alike.
    std::vector<double> ours;
    std::vector<double> raw;
    {
        auto store = expect(open_local_store_at(timed_path), "open store");
        Step step = scenario.make_step(store);
        sqlite3* db = open_raw(floor_path.string());
        std::uint64_t checksum = 0;
        for (const auto& statements : runs) {
            ours.push_back(time_once(step));
            raw.push_back(time_once([&] { checksum += replay(db, statements); }));
        }
        close_raw(db);
        if (checksum == 42) std::fprintf(stderr, " ");  // keeps the reads
    }
    return {scenario.name, size, best(ours), best(raw)};
}

// Opening is timed from nothing to a closed store; its floor opens a raw
// connection, runs what the open ran and closes it.
Row run_store_open(const fs::path& base, std::size_t size, int iterations) {
    std::fprintf(stderr, "  store open\n");
    std::vector<StatementList> runs;
    for (int i = 0; i < iterations; ++i) {
        auto db = expect(sql::Db::open(base.string()), "open database");
        StatementRecorder recorder(db.raw());
        recorder.next_run();
        {
            auto store = expect(initialize_local_store(std::move(db), base), "initialize store");
            (void)store;
        }
        auto recorded = recorder.take_runs();
        runs.push_back(std::move(recorded.front()));
    }
    std::vector<double> ours;
    std::vector<double> raw;
    for (const auto& statements : runs) {
        ours.push_back(time_once([&] { (void)expect(open_local_store_at(base), "open store"); }));
        raw.push_back(time_once([&] {
            sqlite3* db = open_raw(base.string());
            replay(db, statements);
            close_raw(db);
        }));
    }
    return {"store open", size, best(ours), best(raw)};
}

std::vector<std::string> ids_of(const std::vector<ConsumableItem>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

// Reverses the visible queue on every call.
std::function<Step(LocalStore&)> reorder_step(QueueId queue, std::optional<std::string> space) {
    return [queue, space](LocalStore& store) -> Step {
        auto order = std::make_shared<std::vector<std::string>>(
            ids_of(expect(list_items_in_store(store, view_of_queue(queue), space), "list queue")));
        return [&store, queue, space, order] {
            std::reverse(order->begin(), order->end());
            auto view = expect(reorder_items_in_store(store, queue, space, *order), "reorder");
            if (view.size() != kReorderQueueSize) std::abort();
        };
    };
}

// The first `count` words of the bodies' vocabulary, joined by spaces.
std::string vocabulary_words(std::size_t count) {
    std::string words;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) words += ' ';
        words += kBodyWords[i % kBodyWords.size()];
    }
    return words;
}

// Words of the vocabulary run together into one word of at most `length`
// characters that the index still serves (no trigram more than its limit):
// every trigram it holds is one the bodies hold, so the phrase's positions are
// as many as they can be.
std::string run_together(std::size_t length, std::size_t first_word) {
    std::string word;
    for (std::size_t i = first_word;; ++i) {
        std::string longer = word + std::string(kBodyWords[i % kBodyWords.size()]);
        if (longer.size() > length || most_repeated_trigram({longer}) > kMaxRepeatedTrigrams) break;
        word = std::move(longer);
    }
    return word;
}

std::vector<Scenario> scenarios(std::size_t size) {
    const bool large = size >= 50000;
    const int view_runs = large ? 3 : 5;
    const int search_runs = large ? 5 : 10;
    std::vector<Scenario> list;
    list.push_back({"capture (one item per call)", 100, true, [](LocalStore& store) -> Step {
                        auto counter = std::make_shared<int>(0);
                        return [&store, counter] {
                            std::string body = fmt::format("bench capture {} meeting notes 会议", ++*counter);
                            (void)expect(capture_item_in_store(store, body, std::nullopt, std::nullopt, "bench", {}),
                                         "capture");
                        };
                    }});
    for (std::string view : {"inbox", "questions", "starred", "trash"})
        list.push_back({"view " + view, view_runs, false, [view](LocalStore& store) -> Step {
                            return [&store, view] {
                                (void)expect(list_items_in_store(store, view, std::nullopt), "list");
                            };
                        }});
    list.push_back({"next item", view_runs, false, [](LocalStore& store) -> Step {
                        auto first =
                            expect(next_item_in_store(store, QueueId::Inbox, std::nullopt, std::nullopt), "next");
                        std::string after = first ? first->id : std::string();
                        return [&store, after] {
                            (void)expect(next_item_in_store(store, QueueId::Inbox, after, std::nullopt), "next");
                        };
                    }});
    // The largest queries the bound allows, next to the floor: 64 words of
    // the bodies' own vocabulary (the index serves them), the same with a
    // two-character word (every body is tested for each word) and one word of
    // 2,000 characters. costliest_searches() below times the costliest alone.
    const std::string many_words = vocabulary_words(64);
    const std::vector<std::pair<std::string, std::string>> searches = {
        {"search rare term", std::string(kRareTerm)},
        {"search common term", std::string(kCommonTerm)},
        {"search three terms", std::string(kThreeTerms)},
        {"search two-character term", std::string(kTwoCharacterTerm)},
        {"search % and _", std::string(kWildcardTerm)},
        {"search 64 words", many_words},
        {"search 64 words, one short", "ok " + many_words.substr(0, many_words.rfind(' '))},
        {"search a 2000-character word", std::string(1999, 'e') + "t"},
    };
    for (const auto& [name, query] : searches)
        list.push_back({name, search_runs, false, [q = std::string(query)](LocalStore& store) -> Step {
                            return [&store, q] {
                                (void)expect(search_items_in_store(store, q, std::nullopt, std::nullopt, 0), "search");
                            };
                        }});
    list.push_back({"reorder 1k queue", view_runs, true, reorder_step(QueueId::Questions, std::nullopt)});
    list.push_back(
        {"reorder 1k in a space", view_runs, true, reorder_step(QueueId::Inbox, std::string(kReorderSpaceId))});
    return list;
}

// A word of one repeated letter against bodies of that letter (a store of
// its own, generate_letter_store): a word longer than every body, which every
// body must be looked at for and none holds, and one that every body holds.
std::vector<Scenario> letter_scenarios(std::size_t size) {
    const int runs = size >= 50000 ? 3 : 5;
    std::vector<Scenario> list;
    const std::vector<std::pair<std::string, std::string>> searches = {
        {"search one letter x2000, none", std::string(2000, 'e')},
        {"search one letter x40, all", std::string(40, 'e')},
    };
    for (const auto& [name, query] : searches)
        list.push_back({name, runs, false, [q = query](LocalStore& store) -> Step {
                            return [&store, q] {
                                (void)expect(search_items_in_store(store, q, std::nullopt, std::nullopt, 0), "search");
                            };
                        }});
    return list;
}

// The searches that cost the most of those the bound allows, over these
// bodies: on the index, the vocabulary's 64 words (phrases whose trigrams all
// hold in many bodies) and the longest word of them run together that it
// still serves whole; through the words' leading parts (trigrams repeated
// past the bound), the vocabulary run together into 64 long words and one
// word of 2,000 characters; on the substring way, 64 letters most bodies hold
// (each body is tested for one after the other) and the vocabulary with a
// short word.
std::vector<std::pair<std::string, std::string>> costliest_searches() {
    std::string letters;
    for (char c : std::string_view("etaoinsrldchupkbgmfywv"))
        letters += fmt::format("{} {} ", c, static_cast<char>(c - 'a' + 'A'));
    for (const char* pair : {"er", "re", "in", "an", "on", "at", "te", "ed", "nd", "or",
                             "ar", "al", "le", "en", "es", "ck", "ea", "ou", "ra", "ti"})
        letters += std::string(pair) + " ";
    std::string long_words;
    for (std::size_t i = 0; i < 64; ++i) {
        std::string word;
        for (std::size_t k = i; word.size() < 31; ++k) word += kBodyWords[k % kBodyWords.size()];
        long_words += word.substr(0, 31) + " ";
    }
    return {
        {"64 words of the bodies", vocabulary_words(64)}, {"their words run together", run_together(2000, 0)},
        {"64 letters the bodies hold", letters},          {"64 words, the last short", vocabulary_words(63) + " ok"},
        {"64 words of 31 characters", long_words},        {"one word of 2000 characters", std::string(1999, 'e') + "t"},
    };
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

struct SearchCost {
    std::string query;
    std::size_t size;
    std::size_t words;
    std::size_t characters;
    std::string way;
    double wall;        // the best of the runs
    double cpu;         // of that run
    double peak_mb;     // the most the process grew by during any run
    double process_mb;  // the process's own peak during the runs
};

std::string way_name(SearchWay way) {
    switch (way) {
        case SearchWay::FullText: return "index";
        case SearchWay::FullTextLeading: return "index lead";
        case SearchWay::Substring: break;
    }
    return "substring";
}

// Each search alone, a few times: its wall and processor time, the most
// memory the process grew by while it ran (the peak is reset before each run)
// and the process's own peak then, the open store and its page cache included.
std::vector<SearchCost> run_costliest_searches(const fs::path& base, std::size_t size) {
    auto store = expect(open_local_store_at(base), "open store");
    std::vector<SearchCost> costs;
    for (const auto& [name, query] : costliest_searches()) {
        std::fprintf(stderr, "  costliest: %s\n", name.c_str());
        const auto terms = distinct_search_terms(split_search_terms(query));
        std::size_t characters = 0;
        for (auto term : terms) characters += count_scalar_values(term);
        SearchCost cost{name,
                        size,
                        terms.size(),
                        characters,
                        way_name(choose_search_way(terms, true)),
                        1e9,
                        0,
                        0,
                        0};
        for (int run = 0; run < 3; ++run) {
            std::ofstream("/proc/self/clear_refs") << "5";
            const long before = status_kib("VmRSS");
            const double cpu_start = thread_cpu_seconds();
            const double wall = time_once(
                [&] { (void)expect(search_items_in_store(store, query, std::nullopt, std::nullopt, 0), "search"); });
            const double cpu = thread_cpu_seconds() - cpu_start;
            const long peak = status_kib("VmHWM");
            cost.peak_mb = std::max(cost.peak_mb, static_cast<double>(peak - before) * 1024 / 1e6);
            cost.process_mb = std::max(cost.process_mb, static_cast<double>(peak) * 1024 / 1e6);
            if (wall < cost.wall) {
                cost.wall = wall;
                cost.cpu = cpu;
            }
        }
        costs.push_back(cost);
    }
    return costs;
}

void print_search_costs(const std::vector<SearchCost>& costs) {
    std::printf("\nthe costliest searches the bound allows (%zu words, %zu characters), each alone\n", kMaxSearchTerms,
                kMaxSearchCharacters);
    std::printf("%-30s %8s %6s %6s %-10s %12s %12s %9s %11s\n", "search", "size", "words", "chars", "way", "wall",
                "cpu", "added MB", "process MB");
    const SearchCost* worst = nullptr;
    for (const auto& cost : costs) {
        std::printf("%-30s %8zu %6zu %6zu %-10s %12s %12s %9.1f %11.1f\n", cost.query.c_str(), cost.size, cost.words,
                    cost.characters, cost.way.c_str(), format_time(cost.wall).c_str(), format_time(cost.cpu).c_str(),
                    cost.peak_mb, cost.process_mb);
        if (!worst || cost.size > worst->size || (cost.size == worst->size && cost.wall > worst->wall)) worst = &cost;
    }
    if (worst)
        std::printf("worst at %zu items: %s in %s (cpu %s), %.1f MB added; targets <= 1 s, <= 100 MB\n", worst->size,
                    worst->query.c_str(), format_time(worst->wall).c_str(), format_time(worst->cpu).c_str(),
                    worst->peak_mb);
}

}  // namespace
}  // namespace marlinde::bench

int main(int argc, char** argv) {
    using namespace marlinde::bench;
    fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "marlinde-bench";
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::stoul(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    // Every store holds two queues of exactly kReorderQueueSize items, one item in so many.
    for (std::size_t size : sizes) {
        if (size < 3 * kReorderQueueSize || size % kReorderQueueSize != 0) {
            std::fprintf(stderr, "item counts must be multiples of %zu, at least %zu (got %zu)\n", kReorderQueueSize,
                         3 * kReorderQueueSize, size);
            return 2;
        }
    }
    fs::create_directories(work);

    std::vector<Row> rows;
    std::vector<SearchCost> search_costs;
    for (std::size_t size : sizes) {
        std::fprintf(stderr, "generating %zu items\n", size);
        const fs::path base = work / fmt::format("store-{}.sqlite", size);
        generate_store(base, size);
        // MARLINDE_BENCH_ONLY=<text> runs only the scenarios whose name contains it.
        const char* only = std::getenv("MARLINDE_BENCH_ONLY");
        auto wanted = [&](std::string_view name) { return !only || name.find(only) != std::string_view::npos; };
        if (wanted("store open")) rows.push_back(run_store_open(base, size, 5));
        for (const auto& scenario : scenarios(size))
            if (wanted(scenario.name)) rows.push_back(run_scenario(scenario, base, work, size));
        const auto letter_searches = letter_scenarios(size);
        if (std::any_of(letter_searches.begin(), letter_searches.end(),
                        [&](const Scenario& scenario) { return wanted(scenario.name); })) {
            std::fprintf(stderr, "generating %zu items of one letter\n", size);
            const fs::path letters = work / fmt::format("letters-{}.sqlite", size);
            generate_letter_store(letters, size, 'e');
            for (const auto& scenario : letter_searches)
                if (wanted(scenario.name)) rows.push_back(run_scenario(scenario, letters, work, size));
            remove_database(letters);
        }
        if (wanted("costliest searches"))
            for (auto& cost : run_costliest_searches(base, size)) search_costs.push_back(std::move(cost));
    }
    print_table(rows);
    if (!search_costs.empty()) print_search_costs(search_costs);
    return 0;
}
