/*
 * Tests MariaQuery against a live test server. SetUp passes ZRK_REQUIRE_SERVER first, then creates
 * a fresh scratch database and connects connection_ to it, and query_ is bound to that connection.
 * rowsOf runs setSql, open, a walk with eof and next that reads each column through field, and
 * close, and returns every value as a string. The tests cover row order, NULL and binary values,
 * the errors for statements that return no rows or that the server rejects, case-insensitive field
 * names, procedures with several results, and a query whose connection was closed or destroyed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/mariadb_connection.h"
#include "tests/support/error_text.h"
#include "tests/support/test_server.h"

namespace zrk::db {
namespace {

using test::errorOf;
using test::ScratchDatabase;
using test::testServer;

// A connection to a fresh scratch database and a query on it.
class MariadbQuery : public testing::Test {
protected:
    void SetUp() override {
        ZRK_REQUIRE_SERVER();
        scratch_ = std::make_unique<ScratchDatabase>("zrk_query");
        connection_.configure(testServer()->settings(scratch_->name()));
        connection_.setConnected(true);
    }

    // columns must not exceed the result's column count, or field throws an out-of-range error.
    std::vector<std::vector<std::string>> rowsOf(const std::string& sql, std::size_t columns) {
        query_.setSql(sql);
        query_.open();
        std::vector<std::vector<std::string>> rows;
        for (; !query_.eof(); query_.next()) {
            rows.emplace_back();
            for (std::size_t i = 0; i < columns; ++i) rows.back().push_back(query_.field(i));
        }
        query_.close();
        return rows;
    }

    std::unique_ptr<ScratchDatabase> scratch_;
    MariaConnection connection_;
    // Members are destroyed in reverse order, so query_ goes before connection_, and the scratch
    // database goes last.
    MariaQuery query_{connection_};
};

TEST_F(MariadbQuery, WalksTheRowsInServerOrder) {
    EXPECT_EQ(rowsOf("SELECT 1, 'a' UNION ALL SELECT 2, 'b' UNION ALL SELECT 3, 'c'", 2),
              (std::vector<std::vector<std::string>>{{"1", "a"}, {"2", "b"}, {"3", "c"}}));
    // WHERE 0 opens a result with no rows, so eof is true at once and the loop never runs.
    EXPECT_TRUE(rowsOf("SELECT 1 FROM DUAL WHERE 0", 1).empty());
}

TEST_F(MariadbQuery, NextAtTheEndStaysAtTheEnd) {
    query_.setSql("SELECT 7");
    query_.open();
    ASSERT_FALSE(query_.eof());
    query_.next();
    EXPECT_TRUE(query_.eof());
    // A second next past the end neither throws nor moves.
    query_.next();
    EXPECT_TRUE(query_.eof());
}

TEST_F(MariadbQuery, NullIsEmptyTextAndValuesAreBinarySafe) {
    // The C++ literal gives SQL 'a\0b', a three-byte value holding a NUL. The length-taking string
    // constructor keeps that NUL in the expected value. The decimal keeps its trailing zero as
    // text.
    EXPECT_EQ(rowsOf("SELECT NULL, '', 'x', 'a\\0b', 12.50", 5),
              (std::vector<std::vector<std::string>>{{"", "", "x", std::string("a\0b", 3), "12.50"}}));
}

TEST_F(MariadbQuery, StatementWithoutRowsFailsAfterRunningAndLeavesTheConnectionUsable) {
    // The server runs each statement before open reports that there is no result set. The final
    // SELECT proves the table, its row and the variable all exist.
    for (const std::string sql :
         {"CREATE TABLE made (id INT)", "DO 1", "SET @zrk = 5", "INSERT INTO made VALUES (1)"}) {
        query_.setSql(sql);
        EXPECT_EQ(errorOf([&] { query_.open(); }), "Can not open a Resultset") << sql;
        EXPECT_TRUE(query_.eof());
    }
    EXPECT_EQ(rowsOf("SELECT COUNT(*), @zrk FROM made", 2), (std::vector<std::vector<std::string>>{{"1", "5"}}));
}

TEST_F(MariadbQuery, RejectedStatementIsTheServersErrorAndLeavesTheConnectionUsable) {
    const std::string db = scratch_->name();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT * FROM no_such_table", "SQL Error: Table '" + db + ".no_such_table' doesn't exist"},
        {"SELECT no_such_column", "SQL Error: Unknown column 'no_such_column' in 'SELECT'"},
        {"SELEC 1",
         "SQL Error: You have an error in your SQL syntax; check the manual that corresponds to your "
         "MariaDB server version for the right syntax to use near 'SELEC 1' at line 1"},
        // One statement per call: a second one is not run.
        {"SELECT 1; DROP DATABASE " + db,
         "SQL Error: You have an error in your SQL syntax; check the manual that "
         "corresponds to your MariaDB server version for the right syntax to use "
         "near 'DROP DATABASE " +
             db + "' at line 1"},
    };
    for (const auto& [sql, message] : cases) {
        query_.setSql(sql);
        EXPECT_EQ(errorOf([&] { query_.open(); }), message) << sql;
    }
    // The current database is unchanged, which shows the DROP in the last case never ran.
    EXPECT_EQ(rowsOf("SELECT DATABASE()", 1), (std::vector<std::vector<std::string>>{{db}}));
}

TEST_F(MariadbQuery, FieldByNameIgnoresAsciiCase) {
    scratch_->createTable("t1", "MyISAM", 1);
    query_.setSql("check table t1");
    query_.open();
    for (const char* name : {"Msg_type", "msg_type", "MSG_TYPE", "mSG_tYPE"})
        EXPECT_EQ(query_.fieldByName(name), "status");
    EXPECT_EQ(query_.fieldByName("msg_text"), "OK");
    EXPECT_EQ(query_.fieldByName("TABLE"), scratch_->name() + ".t1");
}

TEST_F(MariadbQuery, MissingFieldNamesTheComponent) {
    // query_ is named ZQuery1 by default and named is called ZQuery7, and each error message
    // starts with the query's name.
    MariaQuery named(connection_, "ZQuery7");
    for (MariaQuery* query : {&query_, &named}) {
        // The alias is Msg_typ, without the final e, so lookups of Msg_type fail, and the error
        // quotes the name exactly as asked.
        query->setSql("SELECT 'error' AS Msg_typ");
        query->open();
    }
    EXPECT_EQ(errorOf([&] { query_.fieldByName("msg_type"); }), "ZQuery1: Field 'msg_type' not found");
    EXPECT_EQ(errorOf([&] { named.fieldByName("Msg_type"); }), "ZQuery7: Field 'Msg_type' not found");
    // The result has one column, index 0, so index 1 is out of range.
    EXPECT_EQ(errorOf([&] { query_.field(1); }), "ZQuery1: field index 1 is out of range (1 fields)");
}

TEST_F(MariadbQuery, TurkishTableNamesRoundTrip) {
    // Non-ASCII letters must come back unchanged through CREATE, SHOW FULL TABLES and CHECK TABLE.
    const std::string table = "şüğıİöç ÇĞÜŞÖ";
    scratch_->createTable(table, "MyISAM", 3);
    EXPECT_EQ(rowsOf("show full tables", 1), (std::vector<std::vector<std::string>>{{table}}));
    query_.setSql("check table `" + table + "`");
    query_.open();
    EXPECT_EQ(query_.fieldByName("Table"), scratch_->name() + "." + table);
    EXPECT_EQ(query_.fieldByName("Msg_text"), "OK");
}

TEST_F(MariadbQuery, KeepsTheFirstResultOfAStatementThatReturnsSeveral) {
    scratch_->exec("CREATE PROCEDURE two_sets() BEGIN SELECT 'first'; SELECT 'second'; END");
    // Only the first result set is returned. The next query still works, which shows the remaining
    // results were consumed and the connection kept in step.
    EXPECT_EQ(rowsOf("CALL two_sets()", 1), (std::vector<std::vector<std::string>>{{"first"}}));
    EXPECT_EQ(rowsOf("SELECT 'next'", 1), (std::vector<std::vector<std::string>>{{"next"}}));
}

TEST_F(MariadbQuery, ErrorInALaterResultIsReportedAndTheConnectionStaysUsable) {
    scratch_->exec("CREATE PROCEDURE fails_late() BEGIN SELECT 'first'; SELECT * FROM no_such_table; END");
    query_.setSql("CALL fails_late()");
    // The error comes from the second result, even though the first result had rows.
    EXPECT_EQ(errorOf([&] { query_.open(); }),
              "SQL Error: Table '" + scratch_->name() + ".no_such_table' doesn't exist");
    EXPECT_EQ(rowsOf("SELECT 'next'", 1), (std::vector<std::vector<std::string>>{{"next"}}));
}

TEST_F(MariadbQuery, ClosingTheConnectionClosesItsQueries) {
    query_.setSql("SELECT 1");
    query_.open();
    // Disconnecting closes query_ as well: eof turns true, field fails as not open, and open fails
    // until the connection is opened again.
    connection_.setConnected(false);
    EXPECT_TRUE(query_.eof());
    EXPECT_EQ(errorOf([&] { query_.field(0); }), "ZQuery1: the query is not open");
    EXPECT_EQ(errorOf([&] { query_.open(); }), "ZQuery1: the database connection is not open");
    connection_.setConnected(true);
    EXPECT_EQ(rowsOf("SELECT 2", 1), (std::vector<std::vector<std::string>>{{"2"}}));
}

TEST_F(MariadbQuery, OutlivingItsConnectionIsAnErrorNotACrash) {
    auto connection = std::make_unique<MariaConnection>();
    connection->configure(testServer()->settings(scratch_->name()));
    connection->setConnected(true);
    MariaQuery query(*connection);
    query.setSql("SELECT 1");
    query.open();
    // The open query now outlives its connection, yet eof and open must still answer, with open
    // reporting the connection as not open.
    connection.reset();
    EXPECT_TRUE(query.eof());
    EXPECT_EQ(errorOf([&] { query.open(); }), "ZQuery1: the database connection is not open");
}

}  // namespace
}  // namespace zrk::db
