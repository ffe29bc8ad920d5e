#pragma once

#include <QString>
#include <QtGlobal>

// A whisper model in the ggml layout whisper.cpp 1.9.1 loads (magic, hyperparameters, mel filters,
// vocabulary, then every tensor its loader creates, named and shaped as it expects), with random
// weights from a seed, so tests and benchmarks make real-sized models without committing any. The
// faults are the bad files a user meets: a download cut short, another kind of file, a converter's
// f32 output, a vocabulary without the blank token, a header with no tensors behind it.
struct GgmlTestModel {
    enum class Fault {
        None,
        F32Weights,  // every weight stored f32, conv kernels too (ftype 0)
        NoBlankToken,  // the vocabulary lacks " ", which the decoder suppresses by name
        NoTensors,  // header, filters and vocabulary only
        Truncated,  // the good file cut after truncateAt bytes
        Garbage,  // garbageSize random bytes
        WrongMagic,  // a GGUF magic in front of an otherwise good file
        MissingTensor,  // the second conv layer's bias left out, from the middle of the table
        WrongShape,  // the decoder's token embedding one row short
        DuplicateTensor,  // the encoder's final norm weight stored twice in a row
    };

    // Hyperparameters in the file's order.
    qint32 nVocab = 51865;
    qint32 nAudioCtx = 1500;
    qint32 nAudioState = 384;
    qint32 nAudioHead = 6;
    qint32 nAudioLayer = 4;
    qint32 nTextCtx = 448;
    qint32 nTextState = 384;
    qint32 nTextHead = 6;
    qint32 nTextLayer = 4;
    qint32 nMels = 80;

    // Vocabulary entries stored; 0 for the tokenizer's own count (see storedWords()).
    qint32 words = 0;

    Fault fault = Fault::None;
    qint64 truncateAt = 0;
    qint64 garbageSize = 64 * 1024;
    quint32 seed = 1;

    // The dimensions of the published tiny and small models; the file of tiny() is 75 MiB.
    static GgmlTestModel tiny();
    static GgmlTestModel small();
    // Tiny widths and one layer each side, but the real vocabulary and contexts, which the
    // decoder indexes by fixed token ids: about 8 MB, loaded in a fraction of a second.
    static GgmlTestModel minimal();

    // Every dimension at its least and a vocabulary that just reaches the blank token: 208 KB,
    // nearly all of it the token embedding. Not for the engine (its encoder sees one frame).
    static GgmlTestModel smallest();

    GgmlTestModel with(Fault f) const;
    GgmlTestModel truncated(qint64 bytesKept) const;

    // The ggml file type of the hyperparameters: 1 (mostly f16), or 0 for F32Weights.
    qint32 ftype() const;
    // Number of vocabulary entries stored: `words`, or 50257 (50256 English-only) as whisper's
    // tokenizer has them; the loader names the rest (special and timestamp tokens).
    qint32 storedWords() const;
    // Number of tensors written (0 for NoTensors, the loader's full set otherwise, +-1 for the
    // tensor faults).
    int tensorCount() const;
    // Size of the file write() makes, without making it.
    qint64 fileSize() const;

    // Written through a temporary file renamed into place, so a reader never sees half of it.
    bool write(const QString& path, QString* error = nullptr) const;
};
