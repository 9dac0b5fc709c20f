// The window remembers the user's link and plot settings between runs.
#include "appoptions.h"
#include "mainwindow.h"

#include <QComboBox>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class tst_MainWindowSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        // Points native user-scope settings at the temporary directory, so no test reads or writes
        // real user settings. The organisation and application names pick the file that the
        // default QSettings at the end reads.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
        QCoreApplication::setApplicationName(QStringLiteral("orvane"));
    }

    void linkSettingsComeBack()
    {
        AppOptions options;
        options.rememberSettings = true;
        // With remembering on, the first window is shown, closed and destroyed inside the block,
        // so whatever it saves exists before the second window is built.
        AppOptions::setCurrent(options);
        {
            MainWindow w;
            w.show();
            w.findChild<QRadioButton *>(QStringLiteral("radioButton_serialPort"))->click();
            auto *ports = w.findChild<QComboBox *>(QStringLiteral("comboBox_portNum"));
            ports->addItem(QStringLiteral("/dev/ttyUSB7"));
            ports->setCurrentIndex(ports->count() - 1);
            w.findChild<QComboBox *>(QStringLiteral("comboBox_portBaud"))
                ->setCurrentText(QStringLiteral("921600"));
            w.close();
        }
        MainWindow again;
        // Reset only after `again` has been built with remembering on, so later tests get default
        // options.
        AppOptions::setCurrent(AppOptions());
        QVERIFY(
            again.findChild<QRadioButton *>(QStringLiteral("radioButton_serialPort"))->isChecked());
        QCOMPARE(again.findChild<QComboBox *>(QStringLiteral("comboBox_portNum"))->currentText(),
                 QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(again.findChild<QComboBox *>(QStringLiteral("comboBox_portBaud"))->currentText(),
                 QStringLiteral("921600"));
        // The serial link is stored as kind 1.
        QCOMPARE(QSettings().value(QStringLiteral("link/kind")).toInt(), 1);
    }

    // A window built without start-up (every other test) is as the form builds it.
    void defaultsWithoutStartUp()
    {
        MainWindow w;
        // Without saved settings, the CAN radio is checked.
        QVERIFY(w.findChild<QRadioButton *>(QStringLiteral("radioButton_canPort"))->isChecked());
    }
};

QTEST_MAIN(tst_MainWindowSettings)
#include "tst_mainwindow_settings.moc"
