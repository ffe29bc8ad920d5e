#pragma once

#include "ui/dashboard/components/SettingsRows.h"

#include <QString>
#include <QWidget>

class DSButton;
class QLabel;
class QLineEdit;
class RemoteAsrSettings;

// The Preferences card where the user names a speech server: base URL, model and an optional
// key, a switch that makes dictation use it, and a test that sends it a second of silence. The
// card says where the audio goes.
class RemoteAsrCard : public MinimalSettingsSection {
    Q_OBJECT
public:
    explicit RemoteAsrCard(RemoteAsrSettings& settings, QWidget* parent = nullptr);

    QLineEdit* urlField() const { return m_url; }
    QLineEdit* modelField() const { return m_model; }
    QLineEdit* keyField() const { return m_key; }
    MinimalToggleRow* useRow() const { return m_use; }
    DSButton* saveButton() const { return m_save; }
    DSButton* testButton() const { return m_test; }
    DSButton* removeKeyButton() const { return m_removeKey; }
    // What the card says under the fields: the last save's or test's outcome, or the key's state.
    QString statusText() const;
    QString privacyText() const;

private:
    void save();
    void sync();
    void showStatus(const QString& text, bool isError);

    RemoteAsrSettings& m_settings;
    MinimalToggleRow* m_use = nullptr;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_model = nullptr;
    QLineEdit* m_key = nullptr;
    DSButton* m_save = nullptr;
    DSButton* m_test = nullptr;
    DSButton* m_removeKey = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_privacy = nullptr;
    bool m_statusIsError = false;
};
