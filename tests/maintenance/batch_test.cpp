// Where a statement naming several tables ends.

#include <gtest/gtest.h>

#include "maintenance/batch.h"

namespace zrk {
namespace {

// Builds count plain tables, none a view, each named nameLength letters 'a' followed by its index;
// named(3) gives aaaa0, aaaa1, aaaa2.
std::vector<TableEntry> named(std::size_t count, std::size_t nameLength = 4) {
    std::vector<TableEntry> tables;
    for (std::size_t i = 0; i < count; ++i) tables.push_back({std::string(nameLength, 'a') + std::to_string(i), false});
    return tables;
}

TEST(BatchSize, EndsAtTheBoundAViewOrTheList) {
    std::vector<TableEntry> tables = named(10);
    tables[6].view = true;
    struct Case {
        std::size_t first, batch, expected;
    };
    // Each case is {first, batch, expected}, with table 6 a view: {0, 200, 6} stops just before
    // the view, {6, 200, 1} is the view alone, and {7, 200, 3} runs to the end of the list.
    for (const Case& c : {Case{0, 1, 1}, Case{0, 4, 4}, Case{0, 200, 6}, Case{6, 200, 1}, Case{7, 200, 3}, Case{9, 200, 1},
                          Case{2, 3, 3}}) {
        EXPECT_EQ(nextBatchSize(tables, c.first, c.batch), c.expected) << c.first << " " << c.batch;
    }
}

TEST(BatchSize, TheStatementStaysUnderItsByteBoundAndTheTableBound) {
    // Names of 64 characters: a statement of 1,000 of them would pass 64 KiB.
    const std::vector<TableEntry> longNames = named(2000, 64);
    const std::size_t count = nextBatchSize(longNames, 0, kMaxBatchTables);
    EXPECT_LT(count, kMaxBatchTables);
    EXPECT_GT(count, 500u);
    std::size_t bytes = 0;
    // Adds each quoted name's length plus two bytes, then checks the total against
    // kBatchStatementBytes.
    for (std::size_t i = 0; i < count; ++i) bytes += quoteIdentifier(longNames[i].name).size() + 2;
    EXPECT_LE(bytes, kBatchStatementBytes);
    // With short names, the table bound caps the batch even when 5000 tables are asked for.
    EXPECT_EQ(nextBatchSize(named(3000), 0, 5000), kMaxBatchTables);
    // Backticks are doubled in the statement and count twice.
    const std::vector<TableEntry> ticks(2000, TableEntry{std::string(64, '`'), false});
    EXPECT_LT(nextBatchSize(ticks, 0, kMaxBatchTables), count);
}

}  // namespace
}  // namespace zrk
