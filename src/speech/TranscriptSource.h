#pragma once

#include <QObject>
#include <QString>

// What the overlay shows while a recogniser listens. Main thread only. Both properties notify
// on every assignment, equal values included.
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
