#include "TestEnv.h"

#include "persona/KestrinMatrixModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(std::optional<quint64>)

namespace {
using M = KestrinMatrixModel;

QByteArray blobOf(const QList<qint64>& order)
{
    QByteArray blob(order.size() * 8, Qt::Uninitialized);
    for (qsizetype i = 0; i < order.size(); ++i)
        qToLittleEndian<qint64>(order[i], blob.data() + i * 8);
    return blob;
}

QList<qint64> identityOrder()
{
    QList<qint64> order(M::pixelCount);
    for (int i = 0; i < M::pixelCount; ++i)
        order[i] = i;
    return order;
}

// A model with no figure (every background cell visible) and a known order.
M emptyModel(QList<qint64> order = identityOrder())
{
    return M(QList<bool>(M::pixelCount, false), std::move(order));
}
}  // namespace

class TestPersonaMatrix : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnv>(); }
    void cleanup() { m_env.reset(); }

    void seededOrder_data();
    void seededOrder();
    void seedZeroIsInvalid();
    void maskFromBundledFigure();
    void maskBrightnessThreshold_data();
    void maskBrightnessThreshold();
    void zoneDilation();
    void activePixels_data();
    void activePixels();
    void activePixelsGrowAndAvoidTheFigure();
    void storedOrder_data();
    void storedOrder();

private:
    std::unique_ptr<TestEnv> m_env;
};

// Expected values come from an independent implementation of the xorshift / Lemire /
// Fisher-Yates recipe: the first six entries, the last two, and sum(i * order[i]) mod 1000003.
void TestPersonaMatrix::seededOrder_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<QList<qint64>>("head");
    QTest::addColumn<QList<qint64>>("tail");
    QTest::addColumn<qint64>("checksum");
    QTest::newRow("seed 1") << quint64(1) << QList<qint64>{8329, 7426, 18067, 9967, 6854, 18321}
                            << QList<qint64>{1200, 0} << qint64(108590);
    QTest::newRow("seed 42") << quint64(42) << QList<qint64>{14930, 2013, 16371, 13611, 8764, 2305}
                             << QList<qint64>{12002, 0} << qint64(101969);
    QTest::newRow("seed 0xDEADBEEF") << quint64(0xDEADBEEF) << QList<qint64>{14148, 8012, 5249, 480, 394, 19143}
                                     << QList<qint64>{1685, 4182} << qint64(420963);
    QTest::newRow("seed 2^64-1") << ~quint64(0) << QList<qint64>{9423, 16140, 13276, 3993, 14087, 14459}
                                 << QList<qint64>{1199, 0} << qint64(863527);
}

void TestPersonaMatrix::seededOrder()
{
    QFETCH(quint64, seed);
    QFETCH(QList<qint64>, head);
    QFETCH(QList<qint64>, tail);
    QFETCH(qint64, checksum);
    M model = emptyModel();
    QVERIFY(model.shuffleActivationOrder(seed));
    const QList<qint64>& order = model.activationOrder();
    QVERIFY(M::isValidPermutation(order));
    QCOMPARE(order.mid(0, 6), head);
    QCOMPARE(order.mid(order.size() - 2), tail);
    qint64 sum = 0;
    for (qsizetype i = 0; i < order.size(); ++i)
        sum = (sum + i * order[i]) % 1000003;
    QCOMPARE(sum, checksum);
    M again = emptyModel();
    again.shuffleActivationOrder(seed);
    QCOMPARE(again.activationOrder(), order);
    QVERIFY(!UserDefaults::standard().contains(M::activationOrderKey));  // shuffling stores nothing
}

void TestPersonaMatrix::seedZeroIsInvalid()
{
    QVERIFY(!SeededRandomNumberGenerator::withSeed(0));
    auto one = SeededRandomNumberGenerator::withSeed(1);
    QVERIFY(one);
    QCOMPARE(one->next(), quint64(1082269761));  // 1 ^ 1<<13, then ^ >>7, then ^ <<17
    M model = emptyModel();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Seed 0 is not a valid seed"));
    QVERIFY(!model.shuffleActivationOrder(quint64(0)));  // returns at once, order unchanged
    QCOMPARE(model.activationOrder(), identityOrder());
    QVERIFY(model.shuffleActivationOrder());  // no seed: the system source
    QVERIFY(M::isValidPermutation(model.activationOrder()));
    QVERIFY(model.activationOrder() != identityOrder());
}

void TestPersonaMatrix::maskFromBundledFigure()
{
    M model;
    const QList<bool>& mask = model.kestrinMask();
    const qsizetype on = std::count(mask.cbegin(), mask.cend(), true);
    QVERIFY2(on > 1500 && on < 6000, qPrintable(QString::number(on)));
    // Centred, spanning 60 % of the rows (72 of 120): nothing in the outer 20 % bands.
    int top = M::rows, bottom = -1, left = M::columns, right = -1;
    for (int i = 0; i < M::pixelCount; ++i) {
        if (!mask[i])
            continue;
        const auto [row, col] = M::indexToCoordinate(i);
        top = std::min(top, row), bottom = std::max(bottom, row);
        left = std::min(left, col), right = std::max(right, col);
    }
    QVERIFY(top >= 23 && bottom <= 96);
    QVERIFY(bottom - top >= 65);
    QVERIFY(std::abs((left + right) - (M::columns - 1)) <= 2);
    QVERIFY(M::isValidPermutation(model.activationOrder()));
    QVERIFY(model.visibleBgCellCount() < M::bgCellCount);
}

void TestPersonaMatrix::maskBrightnessThreshold_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<bool>("lit");
    QTest::newRow("127 of 255 is off") << 127 << false;
    QTest::newRow("128 of 255 is on") << 128 << true;
}

void TestPersonaMatrix::maskBrightnessThreshold()
{
    QFETCH(int, grey);
    QFETCH(bool, lit);
    QTemporaryDir dir;
    const QString path = dir.filePath("square.svg");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                           "<rect width='100' height='100' fill='rgb(%1,%1,%1)'/></svg>")
                .arg(grey)
                .toUtf8());
    f.close();
    M model = emptyModel();
    model.loadMaskFromSVG(path);
    // The square is drawn 72 x 72 in the middle of the grid.
    QCOMPARE(model.isKestrinPixel(M::coordinateToIndex(60, 80)), lit);
    QCOMPARE(model.isKestrinPixel(M::coordinateToIndex(60, 10)), false);
    QTest::ignoreMessage(QtWarningMsg, "[KestrinMatrixModel] ⚠️ Failed to load kestrinmask.svg, using empty mask");
    model.loadMaskFromSVG(dir.filePath("missing.svg"));
    QCOMPARE(std::count(model.kestrinMask().cbegin(), model.kestrinMask().cend(), true), 0);
}

void TestPersonaMatrix::zoneDilation()
{
    QList<bool> mask(M::pixelCount, false);
    mask[M::coordinateToIndex(0, 0)] = true;  // a corner: only what lies inside the grid
    mask[M::coordinateToIndex(50, 80)] = true;
    M model(mask, identityOrder());
    const QList<bool>& zone = model.kestrinZone();
    QCOMPARE(std::count(zone.cbegin(), zone.cend(), true), 4 * 4 + 7 * 7);
    QVERIFY(zone[M::coordinateToIndex(3, 3)] && !zone[M::coordinateToIndex(4, 0)]);
    QVERIFY(zone[M::coordinateToIndex(47, 77)] && zone[M::coordinateToIndex(53, 83)]);
    QVERIFY(!zone[M::coordinateToIndex(46, 80)] && !zone[M::coordinateToIndex(50, 84)]);
    model.computeKestrinZone(0);
    QCOMPARE(model.kestrinZone(), mask);
}

void TestPersonaMatrix::activePixels_data()
{
    QTest::addColumn<qint64>("wordCount");
    QTest::addColumn<int>("lit");
    // No figure: all 4800 background cells are visible.
    QTest::newRow("zero") << qint64(0) << 0;
    QTest::newRow("negative") << qint64(-50) << 0;
    QTest::newRow("below one cell") << qint64(2) << 0;  // 2 * 4800 < 10000
    QTest::newRow("one cell") << qint64(3) << 1;
    QTest::newRow("half") << qint64(5000) << 2400;
    QTest::newRow("all") << qint64(10000) << 4800;
    QTest::newRow("beyond all") << qint64(25000) << 4800;
}

void TestPersonaMatrix::activePixels()
{
    QFETCH(qint64, wordCount);
    QFETCH(int, lit);
    M model = emptyModel();
    QCOMPARE(model.visibleBgCellCount(), M::bgCellCount);
    QCOMPARE(model.getActivePixels(wordCount).size(), lit);
    // Identity order: the first pixel met of each cell is its top-left, cells in reading order
    // of the even rows.
    if (lit == 1)
        QCOMPARE(model.getActivePixels(wordCount), QSet<int>{0});
    QVERIFY(emptyModel(QList<qint64>()).getActivePixels(wordCount).isEmpty());
}

void TestPersonaMatrix::activePixelsGrowAndAvoidTheFigure()
{
    M model;
    const int visible = model.visibleBgCellCount();
    QSet<int> previous;
    for (qint64 w : {1, 500, 2500, 7000, 9999, 10000}) {
        const QSet<int> active = model.getActivePixels(w);
        QCOMPARE(qint64(active.size()), std::min<qint64>(visible, w * visible / 10000));
        QSet<int> cells;
        for (int p : active) {
            QVERIFY(!model.kestrinZone()[p]);
            cells.insert(M::bgCellOfPixel(p));
        }
        QCOMPARE(cells.size(), active.size());  // one pixel per cell
        QVERIFY(active.contains(previous));  // a larger count lights a superset
        previous = active;
    }
}

void TestPersonaMatrix::storedOrder_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<bool>("adopted");
    QList<qint64> reversed = identityOrder();
    std::reverse(reversed.begin(), reversed.end());
    QList<qint64> duplicate = reversed, outOfRange = reversed, negative = reversed;
    duplicate[5] = duplicate[6];
    outOfRange[0] = M::pixelCount;
    negative[0] = -1;
    QTest::newRow("valid") << blobOf(reversed) << true;
    QTest::newRow("one byte short") << blobOf(reversed).chopped(1) << false;
    QTest::newRow("one entry long") << blobOf(reversed + QList<qint64>{0}) << false;
    QTest::newRow("duplicate") << blobOf(duplicate) << false;
    QTest::newRow("19200") << blobOf(outOfRange) << false;
    QTest::newRow("-1") << blobOf(negative) << false;
}

void TestPersonaMatrix::storedOrder()
{
    QFETCH(QByteArray, blob);
    QFETCH(bool, adopted);
    UserDefaults::standard().set(M::activationOrderKey, blob);
    M model;
    QVERIFY(M::isValidPermutation(model.activationOrder()));
    QList<qint64> reversed = identityOrder();
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(model.activationOrder() == reversed, adopted);
    QCOMPARE(UserDefaults::standard().dataForKey(M::activationOrderKey), blob);  // a bad value stays
    // Save and restore round trip.
    model.shuffleActivationOrder(7);
    model.saveActivationOrder();
    QCOMPARE(UserDefaults::standard().dataForKey(M::activationOrderKey).size(), 153600);
    QCOMPARE(M().activationOrder(), model.activationOrder());
    model.clearActivationOrderCache();
    QVERIFY(!UserDefaults::standard().contains(M::activationOrderKey));
}

QTEST_GUILESS_MAIN(TestPersonaMatrix)
#include "tst_persona_matrix.moc"
