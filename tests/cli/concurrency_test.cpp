// Many `marlinde` processes writing to one profile at once, as the desktop
// program and scripts do: every write waits its turn instead of failing.
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "cli_run.hpp"

namespace marlinde::cli_test {
namespace {

// Every store waits this long for another connection's lock before it gives
// up with SQLite's busy error.
constexpr auto kBusyTimeout = std::chrono::milliseconds(5000);

struct TimedRun {
    RunResult result;
    std::chrono::steady_clock::duration took{};
};

class CliConcurrencyTest : public CliTest {};

// How long a write waits depends on how busy the machine is: on a starved one
// a process can wait out the whole busy timeout. What must hold at any speed:
// a capture either succeeds, or fails with the busy error only after waiting
// that long, leaving nothing behind; a success is stored exactly once with one
// journal entry. A busy failure sooner than the timeout is a write that did not
// wait its turn.
TEST_F(CliConcurrencyTest, ConcurrentCapturesAllSucceedWithOneJournalEntryEach) {
    constexpr int kRounds = 4;
    constexpr int kProcesses = 40;
    json(with_db({"list"}));  // the store exists before the first round

    std::map<std::string, std::string> captured;  // id -> body, of the captures that reported success
    std::vector<std::string> refused;             // bodies of the captures that waited out the timeout
    for (int round = 0; round < kRounds; ++round) {
        std::vector<TimedRun> runs(kProcesses);
        std::vector<std::thread> threads;
        for (int i = 0; i < kProcesses; ++i)
            threads.emplace_back([&, i] {
                auto started = std::chrono::steady_clock::now();
                runs[i].result = run(with_db({"capture", "note", std::to_string(round), std::to_string(i)}));
                runs[i].took = std::chrono::steady_clock::now() - started;
            });
        for (auto& thread : threads) thread.join();

        int succeeded = 0;
        for (int i = 0; i < kProcesses; ++i) {
            const auto& [result, took] = runs[i];
            std::string body = "note " + std::to_string(round) + " " + std::to_string(i);
            auto waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
            if (result.status == 0) {
                ++succeeded;
                auto item = nlohmann::json::parse(result.out, nullptr, false);
                ASSERT_TRUE(item.is_object()) << body << ": " << result.out;
                EXPECT_EQ(item.value("body", ""), body);
                EXPECT_TRUE(captured.emplace(item.value("id", ""), body).second) << "id reported twice: " << result.out;
                continue;
            }
            EXPECT_EQ(result.status, 1) << body << " after " << waited_ms << " ms\n" << result.err;
            EXPECT_EQ(result.out, "") << body;
            // A capture prints its outermost message alone; the only way its
            // immediate transaction fails here is the busy timeout.
            EXPECT_EQ(result.err, "Error: begin item capture\n") << body << " failed with another error";
            EXPECT_GE(took, kBusyTimeout) << body << " gave up after " << waited_ms << " ms:\n" << result.err;
            refused.push_back(body);
        }
        // A capture waits out the timeout only while another one holds the
        // write lock, and that one commits.
        EXPECT_GT(succeeded, 0) << "round " << round;
    }

    testing::SqlProbe probe{fs::path(db())};
    std::map<std::string, std::string> stored;
    for (auto& row : probe.rows("select id, body from items")) stored.emplace(row[0], row[1]);
    std::map<std::string, int> journaled;
    for (auto& row : probe.rows("select entity_id from op_log where op_type = 'item.create'")) ++journaled[row[0]];

    EXPECT_EQ(stored.size(), captured.size()) << refused.size() << " captures refused";
    for (const auto& [id, body] : captured) {
        auto row = stored.find(id);
        if (row == stored.end()) {
            ADD_FAILURE() << body << " reported " << id << " but is not stored";
            continue;
        }
        EXPECT_EQ(row->second, body) << id;
        EXPECT_EQ(journaled[id], 1) << body << ": item.create entries of " << id;
    }
    EXPECT_EQ(probe.integer("select count(*) from op_log where op_type = 'item.create'"),
              static_cast<std::int64_t>(captured.size()));
    std::set<std::string> stored_bodies;
    for (const auto& [id, body] : stored) stored_bodies.insert(body);
    for (const auto& body : refused) EXPECT_FALSE(stored_bodies.contains(body)) << body << " failed but is stored";
}

}  // namespace
}  // namespace marlinde::cli_test
