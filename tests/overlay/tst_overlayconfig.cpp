#include "TestEnv.h"

#include "overlay/OverlayConfig.h"
#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

class TestOverlayConfig : public QObject {
    Q_OBJECT

    static void writeFile(const QString& name, const QByteArray& data)
    {
        QDir().mkpath(AppPaths::appSupportDir());
        QFile f(QDir(AppPaths::appSupportDir()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

private Q_SLOTS:
    void defaultsWhenAbsent()
    {
        TestEnv env;
        QCOMPARE(OverlaySizeConfig::load(), OverlaySizeConfig());
        QVERIFY(!QDir(AppPaths::appSupportDir()).exists());  // the size reader creates nothing
        QCOMPARE(GlowConfig::load(), GlowConfig());
        QTest::ignoreMessage(QtInfoMsg, "[OverlayConfig] 加载失败，使用默认配置");
        QCOMPARE(OverlayConfig::load(), OverlayConfig());
        const OverlaySizeConfig c;
        QCOMPARE(c.capsuleHeight, 40.0);
        QCOMPARE(c.iconSize, 22.0);
        QCOMPARE(c.fontSize, 14.0);
    }

    void saveThenLoadRoundTrips()
    {
        TestEnv env;
        OverlayConfig c;
        c.glowRadius = 6;
        c.orbitDuration = 1.4;
        c.commitDriftDistance = 12;
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^\\[OverlayConfig\\] 配置已保存到: .*OverlayConfig.json$"));
        c.save();
        QTest::ignoreMessage(QtInfoMsg, "[OverlayConfig] 配置已加载");
        QCOMPARE(OverlayConfig::load(), c);
        QCOMPARE(GlowConfig::load().orbitDuration, 1.4);

        QFile f(OverlayConfig::configFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("\n    \""));  // pretty-printed
        QCOMPARE(QJsonDocument::fromJson(text).object().size(), 12);

        OverlaySizeConfig s;
        s.maxCharacters = 30;
        s.fontSize = 18;
        s.save();
        QCOMPARE(OverlaySizeConfig::load(), s);
        QFile sf(OverlaySizeConfig::configFilePath());
        QVERIFY(sf.open(QIODevice::ReadOnly));
        QVERIFY(sf.readAll().contains("\"maxCharacters\": 30,"));
    }

    // Every position of every slider of the two test windows, saved by the application, loads
    // back equal through the strict reader and the live readers.
    void everySliderPositionLoadsBack()
    {
        TestEnv env;
        const QHash<QString, double OverlayConfig::*> glowFields{
            {"glowRadius", &OverlayConfig::glowRadius},
            {"glowBaseOpacity", &OverlayConfig::glowBaseOpacity},
            {"breathingScale", &OverlayConfig::breathingScale},
            {"breathingOpacityMultiplier", &OverlayConfig::breathingOpacityMultiplier},
            {"breathingDuration", &OverlayConfig::breathingDuration},
            {"orbitDuration", &OverlayConfig::orbitDuration},
            {"orbitLineLength", &OverlayConfig::orbitLineLength},
            {"orbitLineWidth", &OverlayConfig::orbitLineWidth},
            {"orbitEdgeOffset", &OverlayConfig::orbitEdgeOffset},
            {"orbitBlurRadius", &OverlayConfig::orbitBlurRadius},
            {"commitDriftDistance", &OverlayConfig::commitDriftDistance},
            {"commitDriftDuration", &OverlayConfig::commitDriftDuration}};
        QCOMPARE(OverlayConfig::sliders().size(), glowFields.size());
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        int failures = 0;
        QString firstFailure;
        for (const OverlayTuningSlider& slider : OverlayConfig::sliders()) {
            QVERIFY(glowFields.contains(slider.key));
            const int positions = int(std::lround((slider.max - slider.min) / slider.step));
            for (int i = 0; i <= positions; ++i) {
                OverlayConfig c;
                c.*glowFields.value(slider.key) = slider.min + i * slider.step;  // as a stepped slider computes it
                c.save();
                const OverlayConfig back = OverlayConfig::load();
                const GlowConfig live = GlowConfig::load();
                if (!(back == c) || live.orbitEdgeOffset != c.orbitEdgeOffset ||
                    live.glowBaseOpacity != c.glowBaseOpacity || live.orbitLineLength != c.orbitLineLength) {
                    if (!failures++)
                        firstFailure =
                            QString("%1 = %2").arg(slider.key).arg(c.*glowFields.value(slider.key), 0, 'g', 17);
                }
            }
        }
        qInstallMessageHandler(previous);
        QVERIFY2(failures == 0,
                 qPrintable(QString("%1 positions did not load back, first %2").arg(failures).arg(firstFailure)));

        const QHash<QString, double OverlaySizeConfig::*> sizeFields{
            {"minWidthExtraPadding", &OverlaySizeConfig::minWidthExtraPadding},
            {"capsuleHeight", &OverlaySizeConfig::capsuleHeight},
            {"iconSize", &OverlaySizeConfig::iconSize},
            {"spacing", &OverlaySizeConfig::spacing},
            {"horizontalPadding", &OverlaySizeConfig::horizontalPadding},
            {"badgeSpace", &OverlaySizeConfig::badgeSpace},
            {"fontSize", &OverlaySizeConfig::fontSize}};
        QCOMPARE(OverlaySizeConfig::sliders().size(), sizeFields.size() + 1);
        for (const OverlayTuningSlider& slider : OverlaySizeConfig::sliders()) {
            for (const double value : {slider.min, (slider.min + slider.max) / 3, slider.max}) {
                OverlaySizeConfig c;
                if (QLatin1String(slider.key) == QLatin1String("maxCharacters"))
                    c.maxCharacters = int(value);
                else
                    c.*sizeFields.value(slider.key) = value;
                c.save();
                QVERIFY2(OverlaySizeConfig::load() == c, qPrintable(QString("%1 = %2").arg(slider.key).arg(value)));
            }
        }
    }

    void sizeKeysFallBackOneByOne_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::newRow("only fontSize") << QByteArray(R"({"fontSize": 18})") << "fontSize" << 18.0;
        QTest::newRow("fontSize kept, others built-in") << QByteArray(R"({"fontSize": 18})") << "capsuleHeight" << 40.0;
        QTest::newRow("maxCharacters 30.0 is 30")
            << QByteArray(R"({"maxCharacters": 30.0})") << "maxCharacters" << 30.0;
        QTest::newRow("maxCharacters 30.5 is 42")
            << QByteArray(R"({"maxCharacters": 30.5})") << "maxCharacters" << 42.0;
        QTest::newRow("huge maxCharacters") << QByteArray(R"({"maxCharacters": 1e12})") << "maxCharacters" << 42.0;
        QTest::newRow("negative maxCharacters") << QByteArray(R"({"maxCharacters": -5})") << "maxCharacters" << 42.0;
        QTest::newRow("zero maxCharacters") << QByteArray(R"({"maxCharacters": 0})") << "maxCharacters" << 42.0;
        QTest::newRow("negative height") << QByteArray(R"({"capsuleHeight": -40})") << "capsuleHeight" << 40.0;
        QTest::newRow("zero height") << QByteArray(R"({"capsuleHeight": 0})") << "capsuleHeight" << 40.0;
        QTest::newRow("huge height") << QByteArray(R"({"capsuleHeight": 1e300})") << "capsuleHeight" << 40.0;
        QTest::newRow("overflowing number") << QByteArray(R"({"iconSize": 1e999})") << "iconSize" << 22.0;
        QTest::newRow("negative padding") << QByteArray(R"({"horizontalPadding": -1})") << "horizontalPadding" << 14.0;
        QTest::newRow("text instead of number") << QByteArray(R"({"spacing": "10"})") << "spacing" << 10.0;
        QTest::newRow("array top level") << QByteArray(R"([{"fontSize": 18}])") << "fontSize" << 14.0;
        QTest::newRow("not JSON") << QByteArray("{fontSize:") << "fontSize" << 14.0;
    }
    void sizeKeysFallBackOneByOne()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        QFETCH(double, value);
        TestEnv env;
        writeFile(QStringLiteral("OverlaySizeConfig.json"), json);
        const OverlaySizeConfig c = OverlaySizeConfig::load();
        const QHash<QString, double> values{{"minWidthExtraPadding", c.minWidthExtraPadding},
                                            {"maxCharacters", double(c.maxCharacters)},
                                            {"capsuleHeight", c.capsuleHeight},
                                            {"iconSize", c.iconSize},
                                            {"spacing", c.spacing},
                                            {"horizontalPadding", c.horizontalPadding},
                                            {"badgeSpace", c.badgeSpace},
                                            {"fontSize", c.fontSize}};
        QCOMPARE(values.value(key), value);
    }

    void glowKeysFallBackOneByOne_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("orbitDuration");
        QTest::addColumn<double>("breathingDuration");
        QTest::addColumn<double>("glowRadius");
        QTest::newRow("only orbitDuration") << QByteArray(R"({"orbitDuration": 1.4})") << 1.4 << 1.3 << 4.0;
        QTest::newRow("zero durations") << QByteArray(R"({"orbitDuration": 0, "breathingDuration": 0})") << 2.8 << 1.3
                                        << 4.0;
        QTest::newRow("negative durations")
            << QByteArray(R"({"orbitDuration": -2, "breathingDuration": -1})") << 2.8 << 1.3 << 4.0;
        QTest::newRow("hour-long durations are fine")
            << QByteArray(R"({"orbitDuration": 3600})") << 3600.0 << 1.3 << 4.0;
        QTest::newRow("durations that overflow milliseconds")
            << QByteArray(R"({"breathingDuration": 1e10})") << 2.8 << 1.3 << 4.0;
        QTest::newRow("negative radius") << QByteArray(R"({"glowRadius": -4})") << 2.8 << 1.3 << 4.0;
        QTest::newRow("huge radius") << QByteArray(R"({"glowRadius": 1e6})") << 2.8 << 1.3 << 4.0;
        QTest::newRow("JSON array") << QByteArray(R"([1, 2])") << 2.8 << 1.3 << 4.0;
    }
    void glowKeysFallBackOneByOne()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, orbitDuration);
        QFETCH(double, breathingDuration);
        QFETCH(double, glowRadius);
        TestEnv env;
        writeFile(QStringLiteral("OverlayConfig.json"), json);
        const GlowConfig g = GlowConfig::load();
        QCOMPARE(g.orbitDuration, orbitDuration);
        QCOMPARE(g.breathingDuration, breathingDuration);
        QCOMPARE(g.glowRadius, glowRadius);
    }

    void strictReaderRejectsPartialOrHostileFiles_data()
    {
        QTest::addColumn<QByteArray>("json");
        QJsonObject full;
        for (const char* k : {"glowRadius", "glowBaseOpacity", "breathingScale", "breathingOpacityMultiplier",
                              "breathingDuration", "orbitDuration", "orbitLineLength", "orbitLineWidth",
                              "orbitEdgeOffset", "orbitBlurRadius", "commitDriftDistance", "commitDriftDuration"})
            full.insert(QLatin1String(k), 1.0);
        QTest::newRow("one key only") << QByteArray(R"({"orbitDuration": 1.4})");
        QJsonObject zero = full;
        zero.insert("commitDriftDuration", 0);
        QTest::newRow("zero duration") << QJsonDocument(zero).toJson();
        QJsonObject negative = full;
        negative.insert("glowRadius", -1);
        QTest::newRow("negative radius") << QJsonDocument(negative).toJson();
        QJsonObject deepOffset = full;
        deepOffset.insert("orbitEdgeOffset", -11);
        QTest::newRow("edge offset below its slider") << QJsonDocument(deepOffset).toJson();
        QJsonObject opacity = full;
        opacity.insert("glowBaseOpacity", 1.001);
        QTest::newRow("opacity above one") << QJsonDocument(opacity).toJson();
        QTest::newRow("array") << QByteArray("[]");
    }
    void strictReaderRejectsPartialOrHostileFiles()
    {
        QFETCH(QByteArray, json);
        TestEnv env;
        writeFile(QStringLiteral("OverlayConfig.json"), json);
        QTest::ignoreMessage(QtInfoMsg, "[OverlayConfig] 加载失败，使用默认配置");
        QCOMPARE(OverlayConfig::load(), OverlayConfig());
    }
};

QTEST_MAIN(TestOverlayConfig)
#include "tst_overlayconfig.moc"
