// Notifications, the pure parts: a channel's settings, what an event says,
// which channel takes it and when, floods, and the bytes each channel sends.
#include "core/notify/NotifyCompose.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace vx;

class tst_notify : public QObject {
    Q_OBJECT
private slots:
    void settings_data();
    void settings();
    void whatAnEventSays_data();
    void whatAnEventSays();
    void whoTakesItAndWhen_data();
    void whoTakesItAndWhen();
    void floods();
    void bodies_data();
    void bodies();
    void email();
    void dailySummaries_data();
    void dailySummaries();
};

void tst_notify::settings_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("error"); // empty: taken
    QTest::newRow("webhook") << "type=webhook\nurl=https://example.org/hook\nformat=markdown\npriority=medium\ncables=1-4\nquiet_hours=22:00-06:30" << "";
    QTest::newRow("email") << "type=email\nsmtp_url=smtps://mail.example.org:465\nfrom=a@example.org\nto=b@example.org, c@example.org" << "";
    QTest::newRow("command") << "type=command\nprogram=/usr/bin/logger" << "";
    QTest::newRow("no type") << "url=https://example.org" << "type: expected";
    QTest::newRow("ftp url") << "type=webhook\nurl=ftp://example.org" << "url: expected";
    QTest::newRow("odd format") << "type=webhook\nurl=http://x\nformat=xml" << "format: expected";
    QTest::newRow("no recipients") << "type=email\nsmtp_url=smtp://x:25\nfrom=a@x" << "from and to";
    QTest::newRow("quiet hours") << "type=command\nprogram=x\nquiet_hours=25:00-06:00" << "quiet_hours";
    QTest::newRow("timeout") << "type=command\nprogram=x\ntimeout=0" << "timeout: expected 1 to 600";
    QTest::newRow("priority") << "type=command\nprogram=x\npriority=urgent" << "priority: expected";
}

void tst_notify::settings()
{
    QFETCH(QString, section);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("c.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(("[notify.one]\n" + section + "\n[notify.two]\ntype=command\nprogram=/bin/true\n").toUtf8());
    f.close();
    QSettings ini(f.fileName(), QSettings::IniFormat);
    QStringList errors;
    const NotifySettings s = readNotifySettings(ini, &errors);
    QCOMPARE(s.channels.size(), error.isEmpty() ? 2 : 1); // the other channel is kept either way
    if (error.isEmpty()) {
        QVERIFY(errors.isEmpty());
    } else {
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("[notify.one] ")) && errors.first().contains(error), qPrintable(errors.first()));
    }
}

namespace {
StoreEvent alarmEvent(const char *kind, AlarmRule rule, int cable, QList<int> layers)
{
    AlarmCondition c;
    c.rule = rule;
    c.cable = cable;
    for (int l : layers)
        c.points.append({l, 31.0 + l, SensorFaultKind::None});
    c.layer = layers.isEmpty() ? 0 : layers.last();
    c.value = 31.0 + c.layer;
    c.limit = 30;
    return {1796700000000, cable, QString::fromLatin1(kind), QString(), c.json()};
}
} // namespace

void tst_notify::whatAnEventSays_data()
{
    QTest::addColumn<StoreEvent>("event");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("subject"); // empty: not sent
    QTest::addColumn<int>("priority");
    QTest::newRow("raised") << alarmEvent("alarm_raised", AlarmRule::HighTemperature, 3, {4, 5}) << false
                            << "[north] 报警（高）：高温 电缆03" << 0;
    QTest::newRow("raised, English") << alarmEvent("alarm_raised", AlarmRule::HighTemperature, 3, {4, 5}) << true
                                     << "[north] ALARM (high): high temperature, cable 3" << 0;
    QTest::newRow("reminder") << alarmEvent("alarm_reminder", AlarmRule::HotPoint, 7, {2}) << false
                              << "[north] 提醒：报警仍未确认（中）：热点 电缆07" << 1;
    QTest::newRow("cleared") << alarmEvent("alarm_cleared", AlarmRule::SensorFault, 9, {17}) << true
                             << "[north] cleared (low): sensor fault, cable 9" << 2;
    QTest::newRow("acknowledged") << alarmEvent("alarm_acknowledged", AlarmRule::HotPoint, 7, {2}) << false << "" << 0;
    QTest::newRow("stopped") << StoreEvent{1796700000000, 0, QStringLiteral("collector_stopped"), QString(), {}} << false
                             << "[north] 采集服务已停止" << 0;
    QTest::newRow("port lost") << StoreEvent{1796700000000, 0, QStringLiteral("port_lost"), QStringLiteral("/dev/ttyUSB0"), {}}
                               << true << "[north] the collector lost its port" << 0;
    QTest::newRow("a device silent") << StoreEvent{1796700000000, 4, QStringLiteral("silent"), QString(), {}} << false << "" << 0;
}

void tst_notify::whatAnEventSays()
{
    QFETCH(StoreEvent, event);
    QFETCH(bool, english);
    QFETCH(QString, subject);
    QFETCH(int, priority);
    const auto m = messageOf(event, english, QStringLiteral("north"));
    QCOMPARE(m.has_value(), !subject.isEmpty());
    if (!m)
        return;
    QCOMPARE(m->subject, subject);
    QCOMPARE(int(m->priority), priority);
    QVERIFY(m->text.startsWith(subject));
    QCOMPARE(unpackMessage(packMessage(*m))->text, m->text);
}

void tst_notify::whoTakesItAndWhen_data()
{
    QTest::addColumn<QString>("lowest");
    QTest::addColumn<QString>("cables");
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("cable");
    QTest::addColumn<QString>("at");     // local time the message is made
    QTest::addColumn<QString>("due");    // empty: not taken
    QTest::newRow("all, at once") << "low" << "" << 2 << 5 << "2026-12-08 12:00" << "2026-12-08 12:00";
    QTest::newRow("high only: a low one not taken") << "high" << "" << 2 << 5 << "2026-12-08 12:00" << "";
    QTest::newRow("medium takes high") << "medium" << "" << 0 << 5 << "2026-12-08 12:00" << "2026-12-08 12:00";
    QTest::newRow("outside the cables") << "low" << "1-4" << 0 << 5 << "2026-12-08 12:00" << "";
    QTest::newRow("the collector: any cables") << "low" << "1-4" << 0 << 0 << "2026-12-08 12:00" << "2026-12-08 12:00";
    QTest::newRow("low in quiet hours waits") << "low" << "" << 2 << 5 << "2026-12-08 23:10" << "2026-12-09 06:30";
    QTest::newRow("after midnight too") << "low" << "" << 2 << 5 << "2026-12-09 02:00" << "2026-12-09 06:30";
    QTest::newRow("high never waits") << "low" << "" << 0 << 5 << "2026-12-08 23:10" << "2026-12-08 23:10";
    QTest::newRow("quiet hours over") << "low" << "" << 2 << 5 << "2026-12-09 06:30" << "2026-12-09 06:30";
}

void tst_notify::whoTakesItAndWhen()
{
    QFETCH(QString, lowest);
    QFETCH(QString, cables);
    QFETCH(int, priority);
    QFETCH(int, cable);
    QFETCH(QString, at);
    QFETCH(QString, due);
    NotifyChannel c;
    c.lowest = lowest == QLatin1String("high") ? AlarmPriority::High : lowest == QLatin1String("medium") ? AlarmPriority::Medium : AlarmPriority::Low;
    if (cables == QLatin1String("1-4"))
        c.cables = {1, 2, 3, 4};
    c.quietFromMinute = 22 * 60;
    c.quietToMinute = 6 * 60 + 30;
    NotifyMessage m;
    m.priority = AlarmPriority(priority);
    m.cable = cable;
    const auto time = [](const QString &t) { return QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm")).toMSecsSinceEpoch(); };
    QCOMPARE(channelWants(c, m), !due.isEmpty());
    if (!due.isEmpty())
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(dueAt(c, m, time(at))).toString(QStringLiteral("yyyy-MM-dd HH:mm")), due);
}

// Three a minute go one by one; the rest of that minute waits for its end,
// and a quiet minute later the gate is open again.
void tst_notify::floods()
{
    FloodGate gate(3);
    const qint64 t0 = 1796700000000;
    QList<qint64> due;
    QList<bool> held;
    for (qint64 at : {t0, t0 + 1000, t0 + 2000, t0 + 3000, t0 + 30000, t0 + 59000, t0 + 200000}) {
        bool flooded = false;
        due << gate.admit(at, &flooded) - t0;
        held << flooded;
    }
    QCOMPARE(held, (QList<bool>{false, false, false, true, true, true, false}));
    QCOMPARE(due, (QList<qint64>{0, 1000, 2000, 60000, 60000, 60000, 200000}));
    QList<NotifyMessage> flood(5);
    flood[1].priority = AlarmPriority::Medium;
    const NotifyMessage s = floodSummary(flood, false, QStringLiteral("north"));
    QCOMPARE(s.subject, QStringLiteral("[north] 一分钟内又有 5 条报警"));
    QCOMPARE(s.priority, AlarmPriority::High); // the most urgent of them
}

void tst_notify::bodies_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("path");   // where the text is in the JSON
    QTest::addColumn<QString>("starts");
    QTest::newRow("generic") << "json" << "subject" << "[north] 报警（高）";
    QTest::newRow("robot text") << "text" << "text.content" << "[north] 报警（高）";
    QTest::newRow("robot markdown") << "markdown" << "markdown.content" << "### [north] 报警（高）";
}

void tst_notify::bodies()
{
    QFETCH(QString, format);
    QFETCH(QString, path);
    QFETCH(QString, starts);
    NotifyChannel c;
    c.format = format;
    const auto m = messageOf(alarmEvent("alarm_raised", AlarmRule::HighTemperature, 3, {4, 5}), false, QStringLiteral("north"));
    QJsonObject o = QJsonDocument::fromJson(webhookBody(c, *m, QStringLiteral("north"))).object();
    const QStringList keys = path.split(QLatin1Char('.'));
    for (int i = 0; i + 1 < keys.size(); ++i)
        o = o.value(keys[i]).toObject();
    QVERIFY2(o.value(keys.last()).toString().startsWith(starts), qPrintable(o.value(keys.last()).toString()));
}

void tst_notify::email()
{
    NotifyChannel c;
    c.from = QStringLiteral("vx@depot.example");
    c.to = {QStringLiteral("keeper@depot.example"), QStringLiteral("chief@depot.example")};
    const auto m = messageOf(alarmEvent("alarm_raised", AlarmRule::HighTemperature, 3, {4, 5}), false, QStringLiteral("north"));
    const QByteArray mail = emailMessage(c, *m, 1796700000000);
    const qsizetype blank = mail.indexOf("\r\n\r\n");
    const QByteArray head = mail.left(blank);
    QVERIFY(head.contains("To: keeper@depot.example, chief@depot.example\r\n"));
    QVERIFY(head.contains("Subject: =?UTF-8?B?" + m->subject.toUtf8().toBase64() + "?="));
    QVERIFY(head.contains("Content-Type: text/plain; charset=UTF-8"));
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(mail.mid(blank + 4).replace("\r\n", ""))), m->text);
}

void tst_notify::dailySummaries_data()
{
    QTest::addColumn<QString>("lastMade"); // empty: never
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("day");      // empty: none due
    QTest::newRow("before the time") << "" << "2026-12-08 07:59" << "";
    QTest::newRow("at the time: yesterday's") << "" << "2026-12-08 08:00" << "2026-12-07";
    QTest::newRow("made today already") << "2026-12-08 08:00" << "2026-12-08 21:00" << "";
    QTest::newRow("made yesterday") << "2026-12-07 08:00" << "2026-12-08 09:30" << "2026-12-07";
}

void tst_notify::dailySummaries()
{
    QFETCH(QString, lastMade);
    QFETCH(QString, now);
    QFETCH(QString, day);
    NotifyChannel c;
    c.summaryMinute = 8 * 60;
    const auto time = [](const QString &t) { return QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm")).toMSecsSinceEpoch(); };
    const auto due = summaryDue(c, lastMade.isEmpty() ? 0 : time(lastMade), time(now));
    QCOMPARE(due ? due->toString(Qt::ISODate) : QString(), day);

    DailyReport r;
    r.date = QDate(2026, 12, 7);
    r.bin = {12, 7, 14.5, 31.25, 20.5, 4320};
    r.alarms = {alarmEvent("alarm_raised", AlarmRule::HighTemperature, 12, {7})};
    const NotifyMessage m = dailySummary(r, false, QStringLiteral("north"));
    QCOMPARE(m.subject, QStringLiteral("[north] 粮情日报 2026-12-07"));
    QVERIFY2(m.text.contains(QStringLiteral("最高 31.25 °C（电缆12 层07）")) && m.text.contains(QStringLiteral("报警 1 条"))
                 && m.text.contains(QStringLiteral("报警（高）：高温 电缆12")),
             qPrintable(m.text));
}

QTEST_APPLESS_MAIN(tst_notify)
#include "tst_notify.moc"
