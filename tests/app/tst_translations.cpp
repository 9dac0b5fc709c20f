/*
 * Checks the English catalogue of the window's texts, compiled into the app's Qt resource.
 * initTestCase registers the resource and loads the English catalogue into the one translator
 * shared by every test function. It also checks that the Chinese catalogue is present. `english`
 * looks each Chinese source text up under its context and compares the result with the expected
 * English. The last pair of functions checks that some window texts have no entry at all, so they
 * are shown as written.
 */
#include <QApplication>
#include <QTranslator>
#include <QtTest>

class tst_Translations : public QObject
{
    Q_OBJECT

private:
    // Loaded once in initTestCase and read by every row afterwards, so a failed load there makes
    // every later lookup meaningless.
    QTranslator translator;

private slots:
    void initTestCase()
    {
        // Registers the resource named app with Qt; until this runs, the ":/lag/..." paths below
        // do not resolve.
        Q_INIT_RESOURCE(app);
        QVERIFY(translator.load(QStringLiteral(":/lag/en_CN.qm")));
        // The Chinese catalogue is only checked to exist, never loaded: the translator holds the
        // English one alone.
        QVERIFY(QFile::exists(QStringLiteral(":/lag/zh_CN.qm")));
    }

    void english_data()
    {
        // Each row is a context, a source text exactly as the window uses it, and the English
        // expected for it.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        const QString mw = QStringLiteral("MainWindow");
        QTest::newRow("connect button, closed") << mw << "连接设备"
                                                << "Connected Device";
        QTest::newRow("connect button, open") << mw << "断开连接"
                                              << "Disconnected";
        QTest::newRow("designer connect text") << mw << "设备连接"
                                               << "Device Connection";
        // QTranslator matches source texts exactly, so the trailing space is part of the key; a
        // row without it would find no entry.
        QTest::newRow("configuration button keeps its trailing space") << mw << "雷达配置 "
                                                                       << "Configuration";
        QTest::newRow("channel 2") << mw << "通道Ⅱ"
                                   << "Channel2";
        QTest::newRow("CAN channel caption") << mw << "CAN 通道："
                                             << "CAN channel";
        QTest::newRow("serial open failure") << mw << "串口打开失败"
                                             << "Failed to open serial port";
        QTest::newRow("CAN open failure -1")
            << mw << "CAN 设备打开失败，CAN设备未连接或CAN设备不支持"
            << "CAN device failed to open, CAN device is not connected or CAN device does not "
               "support";
        QTest::newRow("CAN init failure -2") << mw << "CAN 通道初始化失败"
                                             << "Can channel initialization failed";
        QTest::newRow("CAN start failure -3") << mw << "CAN 通道打开失败"
                                              << "CAN channel failed to open";
        // The run of tabs and the newlines belong to the key as well and must match character for
        // character.
        QTest::newRow("attribute failure")
            << mw
            << "雷达属性信息获取失败，可能为以下原因：\t\t\t\t\t\t\t\t\t\t\t\n1."
               "雷达未连接或未上电\n2."
               "连接波特率选择不对\n"
            << "The failure to acquire radar attribute information may be due to the following "
               "reasons:\n1. The radar is not connected or powered on\n2. Baud chose the wrong "
               "connection rate";
        QTest::newRow("mode label with double space")
            << mw << "开源远距前避障"
            << "open source long distance  front obstacle avoidance";
        QTest::newRow("expanded frame") << mw << "扩展帧"
                                        << "Expand the frame";
        // A different context, with an entry whose translation is its own source, placeholder
        // included.
        QTest::newRow("tracer label") << "myTracer"
                                      << "Y:%2m"
                                      << "Y:%2m";
    }

    void english()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, english);
        // translate takes UTF-8 C strings, hence toUtf8; on a miss it returns an empty string, so
        // a missing entry fails the compare instead of echoing the source.
        QCOMPARE(translator.translate(context.toUtf8().constData(), source.toUtf8().constData()),
                 english);
    }

    void untranslatedTextsStayAsTheyAre_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("antenna verdict") << "PCB板装反";
        QTest::newRow("port placeholder") << "请选择正确的雷达端口号";
    }

    void untranslatedTextsStayAsTheyAre()
    {
        QFETCH(QString, source);
        // An empty result means the catalogue has no entry for the text, the verdict string of the
        // shipment test among them.
        QVERIFY(translator.translate("MainWindow", source.toUtf8().constData()).isEmpty());
    }
};

QTEST_MAIN(tst_Translations)
#include "tst_translations.moc"
