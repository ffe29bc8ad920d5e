// Writes the seed corpus of fuzz_ggml_model_file into the folder given: the smallest model the
// check accepts, the bad files it refuses, and cuts through every table, so the fuzzer starts
// from every path of the reader. (An f32 file differs from the good one in one header field and
// would double the largest seed.) Made at build time, since the files are generated.
#include "GgmlTestModel.h"

#include <QDir>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder))
        return 1;

    const GgmlTestModel m = GgmlTestModel::smallest();
    using F = GgmlTestModel::Fault;
    const qint64 size = m.fileSize();
    const struct {
        const char* name;
        GgmlTestModel model;
    } seeds[] = {
        {"good", m},
        {"no_blank_token", m.with(F::NoBlankToken)},
        {"no_tensors", m.with(F::NoTensors)},
        {"garbage", m.with(F::Garbage)},
        {"wrong_magic", m.with(F::WrongMagic)},
        {"missing_tensor", m.with(F::MissingTensor)},
        {"wrong_shape", m.with(F::WrongShape)},
        {"duplicate_tensor", m.with(F::DuplicateTensor)},
        {"cut_in_header", m.truncated(20)},
        {"cut_in_vocabulary", m.truncated(4 + 44 + 8 + 201 * 4 + 4 + 600)},
        {"cut_in_tensors", m.truncated(size / 2)},
        {"cut_last_byte", m.truncated(size - 1)},
    };
    for (const auto& s : seeds) {
        QString error;
        if (!s.model.write(folder + u'/' + QLatin1String(s.name), &error)) {
            std::fprintf(stderr, "%s: %s\n", s.name, qPrintable(error));
            return 1;
        }
    }
    return 0;
}
