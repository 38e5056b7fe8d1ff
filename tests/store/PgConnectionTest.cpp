#include "store/CopyText.h"
#include "store/PgConnection.h"
#include "store/PgCopyIn.h"
#include "store/PgTransaction.h"
#include "store/StoreException.h"
#include "tests/support/PgCluster.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace velmora;

namespace {

int64_t elapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

TEST(PgConnection, LinkFailuresAreConnectionFailuresAndNeverShowThePassword)
{
    PgConnection connection;
    try {
        connection.open("host=/nonexistent-folder port=5 dbname=x user=y password=s3cret", "store_tests", 2000);
        FAIL() << "connected to nothing";
    } catch (const StoreException& e) {
        EXPECT_EQ(e.getKind(), StoreException::CONNECTION);
        EXPECT_TRUE(e.isStoreAway());
        EXPECT_EQ(std::string(e.getMessage()).find("s3cret"), std::string::npos) << e.getMessage();
    }
    EXPECT_FALSE(connection.isOpen());
    const std::string shown = PgConnection::describe("host=db.example port=5433 dbname=velmora user=desk "
                                                     "password=s3cret sslmode=verify-full");
    EXPECT_EQ(shown, "host=db.example port=5433 dbname=velmora user=desk sslmode=verify-full");
    EXPECT_EQ(PgConnection::describe("postgresql://desk:s3cret@db.example/velmora").find("s3cret"), std::string::npos);
}

TEST(PgConnection, AnAbortEndsAWaitInTimeAndATransactionRollsBackUnlessCommitted)
{
    test::PgCluster cluster;
    ASSERT_TRUE(cluster.isUp()) << cluster.why();
    PgConnection connection;
    connection.open(cluster.conninfo(), "store_tests");
    connection.execute("CREATE TABLE t (a text)");
    {
        PgTransaction transaction(connection);
        connection.query("INSERT INTO t VALUES ($1)", {"rolled back"});
    }
    {
        PgTransaction transaction(connection);
        connection.query("INSERT INTO t VALUES ($1)", {"kept"});
        transaction.commit();
    }
    EXPECT_EQ(connection.execute("SELECT string_agg(a, ',') FROM t").getString(0, 0), "kept");

    // A refused statement leaves the link usable.
    try {
        connection.execute("SELECT * FROM missing_table");
        FAIL();
    } catch (const StoreException& e) {
        EXPECT_EQ(e.getKind(), StoreException::STATEMENT);
        EXPECT_EQ(e.getSqlState(), "42P01");
        EXPECT_FALSE(e.isStoreAway());
    }
    EXPECT_TRUE(connection.isOpen());

    // Another thread ends a long wait: the call throws within the slice.
    const auto started = std::chrono::steady_clock::now();
    std::thread stopper([&connection] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        connection.abortAt(PgConnection::steadyNowMs());
    });
    EXPECT_THROW(connection.execute("SELECT pg_sleep(10)"), StoreException);
    stopper.join();
    EXPECT_LT(elapsedMs(started), 2000);
    EXPECT_FALSE(connection.isOpen());
}

TEST(PgConnection, CopyTakesEveryByteOfATextAndARefusedCopyStoresNothing)
{
    test::PgCluster cluster;
    ASSERT_TRUE(cluster.isUp()) << cluster.why();
    PgConnection connection;
    connection.open(cluster.conninfo(), "store_tests");
    connection.execute("CREATE TABLE t (n bigint, a text, x double precision)");
    const std::string texts[] = {"plain", "tab\there", "line\nbreak", "cr\r\n", "back\\slash", "\\N", "",
                                 "\xC3\xA9\xE2\x82\xAC"};
    CopyText rows;
    int64_t n = 0;
    for (const std::string& text : texts) {
        rows.integer(++n);
        rows.text(text);
        rows.fixed6(-0.5);
        rows.endRow();
    }
    rows.integer(++n);
    rows.null();
    rows.fixed6(47.3769);
    rows.endRow();
    {
        PgCopyIn copy(connection, "COPY t (n, a, x) FROM STDIN");
        copy.write(rows);
        EXPECT_EQ(copy.end(), n);
    }
    const PgResult stored = connection.execute("SELECT a, x FROM t ORDER BY n");
    ASSERT_EQ(stored.getRowCount(), n);
    for (int i = 0; i < static_cast<int>(std::size(texts)); ++i) {
        EXPECT_EQ(stored.getString(i, 0), texts[i]) << i;
        EXPECT_FALSE(stored.isNull(i, 0));
    }
    EXPECT_TRUE(stored.isNull(static_cast<int>(n - 1), 0));
    EXPECT_DOUBLE_EQ(stored.getDouble(static_cast<int>(n - 1), 1), 47.3769);

    // One bad row: the whole COPY fails, the link stays.
    CopyText bad;
    bad.integer(100);
    bad.text("fine");
    bad.fixed6(1);
    bad.endRow();
    bad.text("not a number");
    bad.text("x");
    bad.fixed6(1);
    bad.endRow();
    {
        PgCopyIn copy(connection, "COPY t (n, a, x) FROM STDIN");
        copy.write(bad);
        EXPECT_THROW(copy.end(), StoreException);
    }
    EXPECT_TRUE(connection.isOpen());
    EXPECT_EQ(connection.execute("SELECT COUNT(*) FROM t").getInt64(0, 0), n);
    // A COPY given up half way stores nothing either.
    {
        PgCopyIn copy(connection, "COPY t (n, a, x) FROM STDIN");
        copy.write(rows);
    }
    EXPECT_EQ(connection.execute("SELECT COUNT(*) FROM t").getInt64(0, 0), n);
}
