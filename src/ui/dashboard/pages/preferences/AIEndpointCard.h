#pragma once

#include "ui/dashboard/components/SettingsRows.h"

#include <QString>
#include <QWidget>

class AIEndpointSettings;
class DSButton;
class QLabel;
class QLineEdit;

// The Preferences card where the user names the AI endpoint: base URL, model and an optional
// key. Save writes them through AIEndpointSettings and says on the card what came of it.
class AIEndpointCard : public MinimalSettingsSection {
    Q_OBJECT
public:
    explicit AIEndpointCard(AIEndpointSettings& settings, QWidget* parent = nullptr);

    QLineEdit* urlField() const { return m_url; }
    QLineEdit* modelField() const { return m_model; }
    QLineEdit* keyField() const { return m_key; }
    DSButton* saveButton() const { return m_save; }
    DSButton* removeKeyButton() const { return m_removeKey; }
    // What the card says under the fields: the last save's outcome, or the key's state.
    QString statusText() const;

private:
    void save();
    void syncKeyState();

    AIEndpointSettings& m_settings;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_model = nullptr;
    QLineEdit* m_key = nullptr;
    DSButton* m_save = nullptr;
    DSButton* m_removeKey = nullptr;
    QLabel* m_status = nullptr;
    bool m_statusIsError = false;
};
