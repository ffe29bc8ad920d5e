#include "GgmlTestModel.h"
#include "TestEnv.h"

#include "speech/GgmlModelFileText.h"
#include "strings/StringsTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using Error = GgmlModelFile::Error;
using Fault = GgmlTestModel::Fault;

Q_DECLARE_METATYPE(GgmlTestModel)
Q_DECLARE_METATYPE(GgmlModelFile::Error)

namespace {

// Where the minimal model keeps its fields: the hyperparameters follow the magic, the filters'
// two dimensions and 80 x 201 floats follow them, then the vocabulary's count.
constexpr qint64 kHeaderField = 4;  // + 4 * index, in the file's order
constexpr qint64 kFilterBins = 4 + 11 * 4 + 4;
constexpr qint64 kVocabCount = 4 + 11 * 4 + 8 + 80 * 201 * 4;
constexpr qint64 kFirstWordLength = kVocabCount + 4;
constexpr int kAudioHead = 3, kAudioLayer = 4, kTextCtx = 5, kTextState = 6, kFtype = 10;

// A QFile that counts what is read from it, to show that the check reads the tables only.
class CountingFile : public QFile {
public:
    using QFile::QFile;
    qint64 bytesRead = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = QFile::readData(data, maxSize);
        bytesRead += qMax<qint64>(n, 0);
        return n;
    }
};

}  // namespace

class TestGgmlModelFile : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_minimal;  // the good minimal model, the base of the patched files
    QByteArray m_minimalBytes;
    qint64 m_firstTensor = 0;  // offset of the first tensor's header in m_minimal

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString written(const GgmlTestModel& model, const QString& name)
    {
        const QString p = path(name);
        QString error;
        if (!model.write(p, &error))
            qFatal("cannot write %s: %s", qPrintable(p), qPrintable(error));
        return p;
    }

    // The minimal model with the 32-bit value at `offset` replaced.
    QString patched(qint64 offset, qint32 value, const QString& name)
    {
        QByteArray bytes = m_minimalBytes;
        qToLittleEndian(value, bytes.data() + offset);
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
        return f.fileName();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_minimal = written(GgmlTestModel::minimal(), QStringLiteral("minimal.bin"));
        QFile f(m_minimal);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_minimalBytes = f.readAll();
        QCOMPARE(m_minimalBytes.size(), GgmlTestModel::minimal().fileSize());
        // Two dimensions, then the name.
        m_firstTensor = m_minimalBytes.indexOf("encoder.positional_embedding") - 5 * 4;
        QVERIFY(m_firstTensor > kFirstWordLength);
    }

    void acceptsModelsTheEngineRuns_data()
    {
        QTest::addColumn<GgmlTestModel>("model");
        QTest::newRow("minimal") << GgmlTestModel::minimal();
        QTest::newRow("tiny, at its real size") << GgmlTestModel::tiny();
        QTest::newRow("the least dimensions") << GgmlTestModel::smallest();
        GgmlTestModel english = GgmlTestModel::minimal();
        english.nVocab = 51864;
        QTest::newRow("English-only vocabulary") << english;
        GgmlTestModel v3 = GgmlTestModel::minimal();
        v3.nVocab = 51866;
        v3.nMels = 128;
        v3.nTextLayer = 2;
        QTest::newRow("large-v3's vocabulary and mels, more text layers") << v3;
        GgmlTestModel deep = GgmlTestModel::minimal();
        deep.nAudioLayer = 32;
        deep.nTextLayer = 32;
        QTest::newRow("large's 32 layers each side") << deep;
    }
    void acceptsModelsTheEngineRuns()
    {
        QFETCH(GgmlTestModel, model);
        const QString file = written(model, QStringLiteral("good.bin"));
        const GgmlModelFile::Check c = GgmlModelFile::check(file);
        QVERIFY2(c.ok, qPrintable(c.message));
        QCOMPARE(c.error, Error::None);
        QVERIFY(c.message.isEmpty());
        QCOMPARE(c.tensorCount, model.tensorCount());
        QCOMPARE(c.fileSize, model.fileSize());
        QCOMPARE(c.dims.nVocab, model.nVocab);
        QCOMPARE(c.dims.nAudioState, model.nAudioState);
        QCOMPARE(c.dims.nTextLayer, model.nTextLayer);
        QCOMPARE(c.dims.nMels, model.nMels);
        QCOMPARE(c.dims.ftype, 1);
    }

    void readsTheTablesNotTheWeights()
    {
        const QString file = written(GgmlTestModel::tiny(), QStringLiteral("tiny.bin"));
        CountingFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(GgmlModelFile::check(f).ok);
        // The filters and the vocabulary are about 0.5 MB of the 77 MB.
        QVERIFY2(f.bytesRead < 2 * 1024 * 1024, qPrintable(QString::number(f.bytesRead)));
    }

    void refusesFilesTheEngineCannotRun_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Error>("error");
        QTest::addColumn<QString>("detail");

        const GgmlTestModel minimal = GgmlTestModel::minimal();
        const qint64 size = minimal.fileSize();
        auto model = [&](const char* row, const GgmlTestModel& m, Error e, const char* detail = "") {
            QTest::newRow(row) << written(m, QString::fromLatin1(row).replace(u' ', u'_') + ".bin") << e
                               << QString::fromLatin1(detail);
        };
        auto patch = [&](const char* row, qint64 at, qint32 value, Error e, const char* detail) {
            QTest::newRow(row) << patched(at, value, QString::fromLatin1(row).replace(u' ', u'_') + ".bin") << e
                               << QString::fromLatin1(detail);
        };

        // The files that load and then take the engine down at the first transcription.
        model("f32 weights", minimal.with(Fault::F32Weights), Error::F32Weights);
        model("no blank token", minimal.with(Fault::NoBlankToken), Error::MissingToken, "\" \"");
        model("no tensors", minimal.with(Fault::NoTensors), Error::NoTensors);
        model("cut inside the filters", minimal.truncated(100), Error::Truncated, "in the mel filters");

        model("empty", minimal.truncated(0), Error::Truncated, "in the header");
        model("cut inside the header", minimal.truncated(30), Error::Truncated, "in the header");
        model("cut inside the vocabulary", minimal.truncated(kVocabCount + 1000), Error::Truncated,
              "in the vocabulary");
        model("cut inside a tensor's header", minimal.truncated(m_firstTensor + 6), Error::Truncated,
              "in the header of tensor 1");
        model("cut inside a tensor", minimal.truncated(size / 2), Error::Truncated, "in tensor '");
        model("last byte missing", minimal.truncated(size - 1), Error::Truncated,
              "decoder.blocks.0.cross_attn.out.bias");
        model("tiny cut halfway", GgmlTestModel::tiny().truncated(GgmlTestModel::tiny().fileSize() / 2),
              Error::Truncated, "in tensor '");
        model("garbage", minimal.with(Fault::Garbage), Error::WrongKind);
        model("GGUF magic", minimal.with(Fault::WrongMagic), Error::WrongKind, "GGUF");
        model("a tensor missing", minimal.with(Fault::MissingTensor), Error::Damaged,
              "'encoder.conv2.bias' is missing");
        model("a tensor misshapen", minimal.with(Fault::WrongShape), Error::Damaged,
              "'decoder.token_embedding.weight' has shape [64, 51864], expected [64, 51865]");
        model("a tensor twice", minimal.with(Fault::DuplicateTensor), Error::Damaged, "appears twice");

        // Dimensions the loader takes unchecked and the decoder indexes by.
        patch("vocabulary too small for the special tokens", kHeaderField, 1000, Error::Damaged, "n_vocab is 1000");
        patch("vocabulary past the known languages", kHeaderField, 51867, Error::Damaged, "n_vocab is 51867");
        patch("heads not dividing the state", kHeaderField + 4 * kAudioHead, 3, Error::Damaged, "not a multiple");
        patch("a billion layers", kHeaderField + 4 * kAudioLayer, 1'000'000'000, Error::Damaged, "n_audio_layer");
        // No published model is deeper than large's 32 layers; whisper.cpp aborts in the load at 64.
        GgmlTestModel deep = minimal;
        deep.nAudioLayer = 33;
        model("more encoder layers than large", deep, Error::Damaged, "n_audio_layer is 33");
        deep = minimal;
        deep.nTextLayer = 64;
        model("more decoder layers than large", deep, Error::Damaged, "n_text_layer is 64");
        patch("no text context", kHeaderField + 4 * kTextCtx, 0, Error::Damaged, "n_text_ctx is 0");
        patch("encoder and decoder widths differ", kHeaderField + 4 * kTextState, 128, Error::Damaged, "differs");
        patch("f32 file type", kHeaderField + 4 * kFtype, 0, Error::F32Weights, "");
        patch("quantised file type", kHeaderField + 4 * kFtype, 9, Error::UnsupportedType, "q5_1");
        patch("unknown file type", kHeaderField + 4 * kFtype, 77, Error::UnsupportedType, "ftype 77");
        patch("filters of another frame", kFilterBins, 200, Error::Damaged, "mel filters of 80 x 200");
        patch("more words than the vocabulary", kVocabCount, 0x7fffffff, Error::Damaged, "vocabulary entries");
        patch("a word of 4 GiB", kFirstWordLength, -1, Error::Damaged, "vocabulary entry 0 of 4294967295 bytes");
        patch("a tensor of five dimensions", m_firstTensor, 5, Error::Damaged, "5 dimensions");
        patch("a tensor name of -1 bytes", m_firstTensor + 4, -1, Error::Damaged, "name of -1 bytes");
        patch("a tensor of an unknown type", m_firstTensor + 8, 99, Error::Damaged, "ggml type 99");
        patch("a positional embedding stored f16", m_firstTensor + 8, 1, Error::Damaged, "is f16, expected f32");

        QByteArray trailing = m_minimalBytes + QByteArray(16, '\0');
        QFile t(path(QStringLiteral("trailing.bin")));
        QVERIFY(t.open(QIODevice::WriteOnly) && t.write(trailing) == trailing.size());
        t.close();
        QTest::newRow("bytes after the last tensor")
            << t.fileName() << Error::Damaged << QStringLiteral("16 bytes after the last tensor");
        QTest::newRow("no such file") << path(QStringLiteral("absent.bin")) << Error::Unreadable << QString();
        QTest::newRow("a folder") << m_dir.path() << Error::Unreadable << QString();
    }
    void refusesFilesTheEngineCannotRun()
    {
        QFETCH(QString, file);
        QFETCH(Error, error);
        QFETCH(QString, detail);
        const GgmlModelFile::Check c = GgmlModelFile::check(file);
        QVERIFY(!c.ok);
        QCOMPARE(c.error, error);
        QVERIFY2(c.detail.contains(detail), qPrintable(c.detail));
        QVERIFY(!c.message.isEmpty());
        QVERIFY2(c.message.contains(c.detail), qPrintable(c.message));
    }

    void aNameFromTheFileIsShownHarmless()
    {
        QByteArray bytes = m_minimalBytes;
        const qsizetype at = bytes.indexOf("encoder.positional_embedding");
        bytes.replace(at, 10, "<b>x</b>\n ");
        QFile f(path(QStringLiteral("markup.bin")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        const GgmlModelFile::Check c = GgmlModelFile::check(f.fileName());
        QCOMPARE(c.error, Error::Damaged);
        QCOMPARE(c.detail, QStringLiteral("unknown tensor '?b?x??b???sitional_embedding'"));
    }

    void theMessageIsShownInTheInterfaceLanguage()
    {
        TestEnv env;
        const GgmlModelFile::Check c = GgmlModelFile::check(
            written(GgmlTestModel::minimal().with(Fault::NoBlankToken), QStringLiteral("noblank.bin")));
        QVERIFY2(c.message.contains(QStringLiteral("\" \"")), qPrintable(c.message));
        env.localization().setCurrentLanguage(AppLanguage::chinese);
        QCOMPARE(GgmlModelFile::shownMessage(c),
                 strings::chineseStrings().whisper().whisperModelFileMissingToken().replace("%@", "\" \""));
        env.localization().setCurrentLanguage(AppLanguage::english);
        QCOMPARE(GgmlModelFile::shownMessage(c),
                 strings::englishStrings().whisper().whisperModelFileMissingToken().replace("%@", "\" \""));
        QVERIFY(GgmlModelFile::shownMessage(GgmlModelFile::check(m_minimal)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGgmlModelFile)
#include "tst_ggml_model_file.moc"
