// The store's pure pieces: locations, schema plans and steps, data-log records read back.
#include "collect/CollectorSettings.h"
#include "core/store/LogImport.h"
#include "core/store/ReadingMonths.h"
#include "core/store/StoreLocation.h"
#include "core/store/StoreSchema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace vx;

class tst_storetexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void locations_data();
    void locations();
    void schemaPlan_data();
    void schemaPlan();
    void migrationsRunInOrderAndStopWhole();
    void valueTexts_data();
    void valueTexts();
    void records_data();
    void records();
    void months_data();
    void months();
    void timeArguments_data();
    void timeArguments();
};

void tst_storetexts::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    ::tzset();
}

void tst_storetexts::locations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("password");
    QTest::newRow("file") << "/var/lib/vxcollect/vxmon.db" << true << false << "/var/lib/vxcollect/vxmon.db" << "";
    QTest::newRow("url") << "postgresql://vx@db.example:5433/depots" << true << true
                         << "postgresql://vx@db.example:5433/depots" << "";
    QTest::newRow("default port, password kept out of messages")
        << "postgres://vx:s%40cret@10.0.0.5/depots" << true << true << "postgresql://vx@10.0.0.5:5432/depots" << "s@cret";
    QTest::newRow("socket directory") << "postgresql://vx@localhost/depots?host=/run/postgresql" << true << true
                                      << "postgresql://vx@/run/postgresql:5432/depots" << "";
    QTest::newRow("no database") << "postgresql://vx@db.example:5432/" << false << true << "" << "";
    QTest::newRow("no host") << "postgresql:///depots" << false << true << "" << "";
    QTest::newRow("empty") << "  " << false << false << "" << "";
}

void tst_storetexts::locations()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, postgres);
    QFETCH(QString, display);
    QFETCH(QString, password);
    QString why;
    const auto location = parseStoreLocation(text, &why);
    QCOMPARE(location.has_value(), valid);
    if (!valid) {
        QVERIFY(!why.isEmpty());
        return;
    }
    QCOMPARE(location->engine == StoreLocation::Engine::PostgreSQL, postgres);
    QCOMPARE(location->display(), display);
    QCOMPARE(location->password, password);
}

void tst_storetexts::schemaPlan_data()
{
    QTest::addColumn<int>("found");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QList<int>>("toApply");
    QTest::newRow("new database") << 0 << false << QList<int>{1, 2, 3};
    QTest::newRow("one behind") << 2 << false << QList<int>{3};
    QTest::newRow("current") << 3 << false << QList<int>{};
    QTest::newRow("newer") << 4 << true << QList<int>{};
}

void tst_storetexts::schemaPlan()
{
    QFETCH(int, found);
    QFETCH(bool, refused);
    QFETCH(QList<int>, toApply);
    const QList<Migration> steps{{1, {}}, {2, {}}, {3, {}}};
    const SchemaPlan plan = planSchema(found, steps);
    QCOMPARE(plan.refused, refused);
    QCOMPARE(plan.toApply, toApply);
}

// Each step sees the previous one's tables; a failing step leaves the
// database at the version before it, with none of its statements applied.
void tst_storetexts::migrationsRunInOrderAndStopWhole()
{
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("steps"));
        db.setDatabaseName(dir.filePath(QStringLiteral("s.db")));
        QVERIFY(db.open());
        const QList<Migration> good{{1, {QStringLiteral("CREATE TABLE a (x integer)")}},
                                    {2, {QStringLiteral("INSERT INTO a SELECT 7"), QStringLiteral("CREATE TABLE b (y integer)")}}};
        QString why;
        QVERIFY2(migrateSchema(db, good, &why), qPrintable(why));
        QList<Migration> bad = good;
        bad.append({3, {QStringLiteral("INSERT INTO b VALUES (1)"), QStringLiteral("INSERT INTO no_such_table VALUES (1)")}});
        QVERIFY(!migrateSchema(db, bad, &why));
        QVERIFY(why.contains(QStringLiteral("version 3")));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM schema_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM b")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY(q.exec(QStringLiteral("SELECT x FROM a")) && q.next());
        QCOMPARE(q.value(0).toInt(), 7);
        // Run again: nothing applied twice.
        QVERIFY(migrateSchema(db, good, &why));
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM a")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("steps"));
}

void tst_storetexts::valueTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("raw"); // -1: not a text the log writes
    QTest::newRow("positive") << QByteArray("25.34") << 2534;
    QTest::newRow("zero") << QByteArray("0.00") << 0;
    QTest::newRow("small negative") << QByteArray("-0.05") << 65531;
    QTest::newRow("negative") << QByteArray("-5.36") << 65000;
    QTest::newRow("largest positive") << QByteArray("200.00") << 20000;
    QTest::newRow("most negative") << QByteArray("-455.35") << 20001;
    QTest::newRow("no reading") << QByteArray("655.35") << 65535;
    QTest::newRow("between") << QByteArray("300.00") << -1;
    QTest::newRow("one decimal") << QByteArray("25.3") << -1;
    QTest::newRow("leading zero") << QByteArray("05.00") << -1;
    QTest::newRow("minus zero") << QByteArray("-0.00") << -1;
    QTest::newRow("letters") << QByteArray("2a.00") << -1;
    QTest::newRow("empty") << QByteArray("") << -1;
}

void tst_storetexts::valueTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(int, raw);
    const auto r = registerOfValueText(text);
    QCOMPARE(r.has_value(), raw >= 0);
    if (r)
        QCOMPARE(int(*r), raw);
}

void tst_storetexts::records_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("local"); // empty: not a record
    QTest::addColumn<QList<int>>("raw");
    QTest::newRow("as written") << QByteArray("\"2026/12/7 09:05:03 :  25.34 655.35 -5.36 \"") << "2026-12-07T09:05:03"
                                << QList<int>{2534, 65535, 65000};
    QTest::newRow("CR LF") << QByteArray("\"2026/1/17 23:59:59 :  20.00 \"\r") << "2026-01-17T23:59:59"
                           << QList<int>{2000};
    QTest::newRow("cut short") << QByteArray("\"2026/12/7 09:05:03 :  25.34 65") << "" << QList<int>{};
    QTest::newRow("no values") << QByteArray("\"2026/12/7 09:05:03 :  \"") << "" << QList<int>{};
    QTest::newRow("no such day") << QByteArray("\"2026/2/30 09:05:03 :  20.00 \"") << "" << QList<int>{};
    QTest::newRow("invalid time the window once wrote") << QByteArray("\"2026/12/7 -1:-1:-1 :  20.00 \"") << ""
                                                        << QList<int>{};
    QTest::newRow("a raw receive record") << QByteArray("\"2026/12/7 09:05:03   01 03 24 \"") << "" << QList<int>{};
    QTest::newRow("garbled value") << QByteArray("\"2026/12/7 09:05:03 :  20.00 2#.00 \"") << "" << QList<int>{};
}

void tst_storetexts::records()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, local);
    QFETCH(QList<int>, raw);
    QString why;
    const auto record = parseDataLogRecord(line, &why);
    QCOMPARE(record.has_value(), !local.isEmpty());
    if (!record) {
        QVERIFY(!why.isEmpty());
        return;
    }
    QCOMPARE(record->secondMs, QDateTime::fromString(local, Qt::ISODate).toMSecsSinceEpoch());
    QList<int> got;
    for (quint16 r : record->raw)
        got << r;
    QCOMPARE(got, raw);
}

void tst_storetexts::timeArguments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms"); // -1: refused
    // 2026-12-07 00:00 in Shanghai is 2026-12-06 16:00 UTC.
    QTest::newRow("date") << "2026-12-07" << qint64(1796572800000);
    QTest::newRow("date and minutes") << "2026-12-07 08:30" << qint64(1796572800000 + 8.5 * 3600000);
    QTest::newRow("RFC 3339") << "2026-12-07T00:00:00Z" << qint64(1796601600000);
    QTest::newRow("RFC 3339 with offset and ms") << "2026-12-07T08:00:00.250+08:00" << qint64(1796601600250);
    QTest::newRow("no offset after T") << "2026-12-07T08:00:00" << qint64(-1);
    QTest::newRow("no such day") << "2026-02-30" << qint64(-1);
    QTest::newRow("words") << "yesterday" << qint64(-1);
}

void tst_storetexts::timeArguments()
{
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    const auto parsed = parseTimeArgument(text);
    QCOMPARE(parsed.has_value(), ms >= 0);
    if (parsed)
        QCOMPARE(*parsed, ms);
}

static qint64 utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toMSecsSinceEpoch();
}

void tst_storetexts::months_data()
{
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("monthStart");
    QTest::addColumn<qint64>("nextMonth");
    QTest::addColumn<QString>("partition");
    QTest::addColumn<int>("keep");
    QTest::addColumn<qint64>("cutoff"); // -1: nothing dropped
    QTest::newRow("mid-month, keep 12") << utc("2026-12-09T05:00:00Z") << utc("2026-12-01T00:00:00Z")
                                        << utc("2027-01-01T00:00:00Z") << "reading_rows_2026_12" << 12
                                        << utc("2025-12-01T00:00:00Z");
    QTest::newRow("last millisecond of a month") << utc("2026-01-31T23:59:59.999Z") << utc("2026-01-01T00:00:00Z")
                                                 << utc("2026-02-01T00:00:00Z") << "reading_rows_2026_01" << 1
                                                 << utc("2025-12-01T00:00:00Z");
    QTest::newRow("its first millisecond") << utc("2026-02-01T00:00:00Z") << utc("2026-02-01T00:00:00Z")
                                           << utc("2026-03-01T00:00:00Z") << "reading_rows_2026_02" << 0 << qint64(-1);
    // Midnight in Beijing is still the month before in UTC.
    QTest::newRow("UTC, not local") << utc("2026-03-01T00:30:00+08:00") << utc("2026-02-01T00:00:00Z")
                                    << utc("2026-03-01T00:00:00Z") << "reading_rows_2026_02" << 2
                                    << utc("2025-12-01T00:00:00Z");
    QTest::newRow("before 1970") << utc("1969-12-31T23:00:00Z") << utc("1969-12-01T00:00:00Z")
                                 << utc("1970-01-01T00:00:00Z") << "reading_rows_1969_12" << 0 << qint64(-1);
}

void tst_storetexts::months()
{
    QFETCH(qint64, at);
    QFETCH(qint64, monthStart);
    QFETCH(qint64, nextMonth);
    QFETCH(QString, partition);
    QFETCH(int, keep);
    QFETCH(qint64, cutoff);
    QCOMPARE(monthStartMs(at), monthStart);
    QCOMPARE(monthsLaterMs(at, 1), nextMonth);
    QCOMPARE(monthPartitionName(monthStart), partition);
    QCOMPARE(partitionMonthMs(partition), std::optional<qint64>(monthStart));
    QCOMPARE(retentionCutoffMs(at, keep), cutoff < 0 ? std::nullopt : std::optional<qint64>(cutoff));
    // Tables that are not a month's partition are never taken for one (never dropped).
    for (const char *other : {"reading_rows", "reading_rows_2026_13", "reading_rows_2026_1", "x_reading_rows_2026_01",
                              "reading_rows_2026_01_old"})
        QVERIFY2(!partitionMonthMs(QString::fromLatin1(other)), other);
}

QTEST_GUILESS_MAIN(tst_storetexts)
#include "tst_storetexts.moc"
