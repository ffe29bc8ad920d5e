#pragma once

#include <QObject>
#include <QString>

// What a recogniser shows while it listens: the running transcript and whether it records. The
// overlay's capsule reads it; every recogniser is one (the on-device one has no running text).
// Both notify on every assignment, equal values included; main thread only.
class TranscriptSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
public:
    virtual QString transcript() const = 0;
    virtual bool isRecording() const = 0;

Q_SIGNALS:
    void transcriptChanged(const QString& transcript);
    void isRecordingChanged(bool isRecording);

protected:
    using QObject::QObject;
};
