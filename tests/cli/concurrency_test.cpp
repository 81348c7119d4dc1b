// Many `marlinde` processes writing to one profile at once, as the desktop
// program and scripts do: every write waits its turn instead of failing.
#include <thread>

#include "cli_run.hpp"

namespace marlinde::cli_test {
namespace {

class CliConcurrencyTest : public CliTest {};

TEST_F(CliConcurrencyTest, ConcurrentCapturesAllSucceedWithOneJournalEntryEach) {
    constexpr int kRounds = 4;
    constexpr int kProcesses = 40;
    json(with_db({"list"}));  // the store exists before the first round
    for (int round = 0; round < kRounds; ++round) {
        std::vector<RunResult> results(kProcesses);
        std::vector<std::thread> threads;
        for (int i = 0; i < kProcesses; ++i)
            threads.emplace_back([&, i] {
                results[i] = run(with_db({"capture", "note", std::to_string(round), std::to_string(i)}));
            });
        for (auto& thread : threads) thread.join();
        for (const auto& result : results) EXPECT_EQ(result.status, 0) << result.err;
    }
    testing::SqlProbe probe{fs::path(db())};
    EXPECT_EQ(probe.integer("select count(*) from items"), kRounds * kProcesses);
    EXPECT_EQ(probe.integer("select count(*) from op_log where op_type = 'item.create'"), kRounds * kProcesses);
    EXPECT_EQ(probe.integer("select count(distinct entity_id) from op_log where entity_id in (select id from items)"),
              kRounds * kProcesses);
}

}  // namespace
}  // namespace marlinde::cli_test
