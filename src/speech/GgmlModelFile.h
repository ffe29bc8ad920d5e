#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

// Our own reader of whisper's ggml model files, run before a file reaches the engine. whisper.cpp
// reads the dimensions, the tensor count and every length from the file without bounds, and some
// files it loads take the process down at the first transcription (f32 conv kernels abort in
// im2col, a vocabulary without " " throws from the blank suppression, a file without tensors
// loads as an empty model). This accepts only files the engine runs: every dimension in range and
// consistent, the filters and vocabulary whole, every tensor the loader creates present once, with
// the shape the dimensions imply and the type the engine needs, and nothing after the last one.
//
// Reads are bounded: no allocation is sized by a value of the file, every length is checked
// against what is left of it, and the tensor data is skipped, not read, so a 1.5 GiB file takes
// milliseconds. Its checksum is not this reader's business.
namespace GgmlModelFile {

enum class Error {
    None,
    Unreadable,  // cannot be opened or read
    Truncated,  // ends inside its header, filters, vocabulary or a tensor: a download cut short
    WrongKind,  // not a ggml file
    NoTensors,  // header and vocabulary only
    F32Weights,  // weights stored f32 where the engine needs f16
    MissingToken,  // the vocabulary lacks a token the engine looks up by name
    UnsupportedType,  // quantised or unknown weight type
    Damaged,  // anything else: a dimension out of range, a tensor unknown, repeated, misshapen or missing
};

// The hyperparameters, in the file's order.
struct Dimensions {
    qint32 nVocab = 0;
    qint32 nAudioCtx = 0;
    qint32 nAudioState = 0;
    qint32 nAudioHead = 0;
    qint32 nAudioLayer = 0;
    qint32 nTextCtx = 0;
    qint32 nTextState = 0;
    qint32 nTextHead = 0;
    qint32 nTextLayer = 0;
    qint32 nMels = 0;
    qint32 ftype = 0;
};

struct Check {
    bool ok = false;
    // English, for the log: the kind's sentence and the detail.
    QString message;
    Error error = Error::None;
    // What exactly and where (a tensor's name, a byte offset), in the file's own terms.
    QString detail;
    Dimensions dims;  // as read, as far as the header was whole
    int tensorCount = 0;  // tensors read before the verdict; all of them when ok
    qint64 fileSize = 0;
};

Check check(const QString& path);
// Reads `device` (open, random access) from its start.
Check check(QIODevice& device);

}  // namespace GgmlModelFile
