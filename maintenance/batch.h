#pragma once
// Several tables in one maintenance statement ("check table `a`, `b`, ..."):
// a table the server calls healthy costs no statement of its own, and any
// other is handled alone, with every rule of the one-table work.
//
// A batch is bounded in tables and in statement bytes, so that the server
// never holds more tables open for it than a small part of its table cache
// and open-files limit. Views are never batched.

#include <cstddef>
#include <string>
#include <vector>

#include "maintenance/passes.h"

namespace zrk {

// The statement's own bound, whatever the number of tables asked for.
inline constexpr std::size_t kBatchStatementBytes = 64 * 1024;
// The most tables one statement names.
inline constexpr std::size_t kMaxBatchTables = 1000;

// How many tables from `first` on go into the next statement: 1 for a view,
// for `batchTables` of 1, or where the next table is a view; else as many as
// the options' bound and kBatchStatementBytes allow (at least one).
std::size_t nextBatchSize(const std::vector<TableEntry>& tables, std::size_t first, std::size_t batchTables);

// The tables [first, first + count) of `tables` in one statement when count > 1,
// else maintainTable. Returns one result per table reported, in list order:
// fewer than `count` when a table failed (the last result carries the error)
// or a stop request left later tables without an answer. `database` is the
// name the server puts before each table in its result rows.
std::vector<TableResult> maintainBatch(Operation operation, const std::vector<TableEntry>& tables, std::size_t first,
                                       std::size_t count, const std::string& database, const TableWork& work,
                                       const NameTable& nameTable = {});

}  // namespace zrk
