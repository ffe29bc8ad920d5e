#pragma once

#include <QObject>
#include <QPointer>

class SkillViewModel;

// The skills page's one key capture. It sits on the application as an event filter exactly
// while the view model says a single key or a combination is being bound, and comes off when
// the binding ends or the capture (with its page) is destroyed, so keys typed afterwards reach
// the application untouched.
//
// Only real presses count: key releases pass through, and auto-repeats of a held key are
// swallowed without being recorded, so a held or released first key never becomes the second
// key of a combination. Keys without a key code pass through.
class SkillKeyCapture : public QObject {
    Q_OBJECT
public:
    explicit SkillKeyCapture(SkillViewModel* viewModel, QObject* parent = nullptr);
    ~SkillKeyCapture() override;

    bool isInstalled() const { return m_installed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    QPointer<SkillViewModel> m_viewModel;
    bool m_installed = false;
};
