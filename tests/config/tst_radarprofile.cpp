// The profile document: what a dump writes reads back the same, and a file
// that is not a profile is refused naming the file and the field.
#include "radarprofile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

RadarProfile fullProfile()
{
    RadarProfile p;
    p.identification = QStringLiteral("UAV_V0302T200");
    p.hardwareVersion = QStringLiteral("1.0.0.3");
    p.softwareVersion = QStringLiteral("00010003");
    p.serialNumber = QStringLiteral("SIM20240001");
    p.radarId = 2;
    p.sensitivity = 70;
    p.canId = 0x18FF1234;
    p.canKbps = 1000;
    p.canExtended = true;
    p.serialBaud = 921600;
    return p;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The && chain stops at the first failure, so a file that does not open is never written, and
    // a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

class tst_RadarProfile : public QObject
{
    Q_OBJECT

private slots:
    // The second row keeps a zero sensitivity as a present value with every other field absent, so
    // zero must not be written or read back as missing.
    void savedProfileLoadsBackTheSame_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("every field") << true;
        QTest::newRow("sensitivity alone") << false;
    }

    void savedProfileLoadsBackTheSame()
    {
        QFETCH(bool, full);
        RadarProfile saved;
        if (full)
            saved = fullProfile();
        else
            saved.sensitivity = 0;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        QString error;
        QVERIFY2(RadarProfileDocument::save(path, saved, &error), qPrintable(error));
        RadarProfile loaded;
        // Presetting radarId means the "sensitivity alone" row only passes if load replaces the
        // whole profile rather than merging into it.
        loaded.radarId = 5; // overwritten: absent fields are absent
        QVERIFY2(RadarProfileDocument::load(path, &loaded, &error), qPrintable(error));
        QVERIFY(loaded == saved);
    }

    void fieldsAsWritten()
    {
        // The written object carries a "profile" format number of 1 (version 2 is refused below),
        // the CAN id as an uppercase hex string with 0x, and the frame kind as text.
        const QJsonObject o = RadarProfileDocument::toObject(fullProfile());
        QCOMPARE(o.value(QStringLiteral("can_id")).toString(), QStringLiteral("0x18FF1234"));
        QCOMPARE(o.value(QStringLiteral("can_frame")).toString(), QStringLiteral("extended"));
        QCOMPARE(o.value(QStringLiteral("can_bitrate")).toInt(), 1000);
        QCOMPARE(o.value(QStringLiteral("profile")).toInt(), 1);
        QCOMPARE(o.value(QStringLiteral("identification")).toString(),
                 QStringLiteral("UAV_V0302T200"));
    }

    void acceptedForms_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("canId");
        // Both forms are read: the number 1024 becomes 0x400, and lowercase hex text without the
        // prefix is still hex.
        QTest::newRow("can id as a number") << QByteArray(R"({"can_id": 1024})") << "0x400";
        QTest::newRow("can id without 0x")
            << QByteArray(R"({"can_id": "18ff1234"})") << "0x18FF1234";
        QTest::newRow("nulls are absent")
            << QByteArray(R"({"can_id": "0x7FF", "sensitivity": null})") << "0x7FF";
    }

    void acceptedForms()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, canId);
        RadarProfile p;
        RadarProfileDocument::Problem problem;
        // fromJson reports through a Problem whose text is shown on failure, while load reports
        // through a plain QString.
        QVERIFY2(RadarProfileDocument::fromJson(json, &p, &problem), qPrintable(problem.text));
        QVERIFY(p.canId);
        QCOMPARE(RadarProfileDocument::canIdText(*p.canId), canId);
        // The null in the third row, and the missing key in the others, both leave sensitivity
        // absent.
        QVERIFY(!p.sensitivity);
    }

    void badProfileNamesFileAndField_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field"); // empty: the file as a whole
        // For rows with an empty field the message must not contain the word "field" at all.
        QTest::newRow("not JSON") << QByteArray("sensitivity=50") << QString();
        QTest::newRow("JSON but an array") << QByteArray("[1,2]") << QString();
        QTest::newRow("unknown field") << QByteArray(R"({"gain": 3})") << "gain";
        QTest::newRow("sensitivity 101") << QByteArray(R"({"sensitivity": 101})") << "sensitivity";
        QTest::newRow("sensitivity fraction")
            << QByteArray(R"({"sensitivity": 50.5})") << "sensitivity";
        QTest::newRow("sensitivity as text")
            << QByteArray(R"({"sensitivity": "50"})") << "sensitivity";
        QTest::newRow("radar id 0") << QByteArray(R"({"radar_id": 0})") << "radar_id";
        QTest::newRow("radar id 9") << QByteArray(R"({"radar_id": 9})") << "radar_id";
        QTest::newRow("can id above 29 bits")
            << QByteArray(R"({"can_id": "0x20000000"})") << "can_id";
        QTest::newRow("can id not hex") << QByteArray(R"({"can_id": "12G"})") << "can_id";
        QTest::newRow("bit rate 250") << QByteArray(R"({"can_bitrate": 250})") << "can_bitrate";
        QTest::newRow("frame std") << QByteArray(R"({"can_frame": "std"})") << "can_frame";
        QTest::newRow("baud 9600") << QByteArray(R"({"serial_baud": 9600})") << "serial_baud";
        QTest::newRow("identification a number")
            << QByteArray(R"({"identification": 7})") << "identification";
        QTest::newRow("format version 2") << QByteArray(R"({"profile": 2})") << "profile";
    }

    void badProfileNamesFileAndField()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        QVERIFY(writeFile(path, json));
        RadarProfile p = fullProfile();
        QString error;
        QVERIFY(!RadarProfileDocument::load(path, &p, &error));
        // Every refusal starts with the file path and a colon, before any field name.
        QVERIFY2(error.startsWith(path + QLatin1Char(':')), qPrintable(error));
        if (!field.isEmpty())
            QVERIFY2(error.contains(QStringLiteral("field \"%1\"").arg(field)), qPrintable(error));
        else
            QVERIFY2(!error.contains(QStringLiteral("field")), qPrintable(error));
        QVERIFY(p == fullProfile()); // left as it was
    }

    void saveIntoMissingFolderFailsAndSaysSo()
    {
        QTemporaryDir dir;
        // Three missing folders: save does not create them.
        const QString path = dir.filePath(QStringLiteral("no/such/folder/p.json"));
        QString error;
        QVERIFY(!RadarProfileDocument::save(path, fullProfile(), &error));
        QVERIFY2(error.startsWith(path), qPrintable(error));
        // A failed save leaves no file behind at the path.
        QVERIFY(!QFileInfo::exists(path));
    }
};

// Only files and JSON are used, so no GUI application is created.
QTEST_GUILESS_MAIN(tst_RadarProfile)
#include "tst_radarprofile.moc"
