#include "ui/dashboard/pages/aiskills/SkillKeyCapture.h"

#include "platform/KeyCodes.h"
#include "skills/SkillModel.h"
#include "ui/dashboard/pages/aiskills/SkillViewModel.h"

#include <QCoreApplication>
#include <QKeyEvent>

SkillKeyCapture::SkillKeyCapture(SkillViewModel* viewModel, QObject* parent) : QObject(parent), m_viewModel(viewModel)
{
    connect(viewModel, &SkillViewModel::captureChanged, this, &SkillKeyCapture::sync);
    sync();
}

// The application forgets a destroyed event filter by itself: nothing to reach from here, which
// could run in the application's own teardown.
SkillKeyCapture::~SkillKeyCapture() = default;

void SkillKeyCapture::sync()
{
    const bool wanted = m_viewModel && (m_viewModel->isBindingKey() || m_viewModel->isBindingComboKey());
    if (wanted == m_installed || !QCoreApplication::instance())
        return;
    if (wanted)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = wanted;
}

bool SkillKeyCapture::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_viewModel || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Bound by position (what the global key source reports), named as the layout prints it.
    const std::optional<quint16> code = KeyCodes::fromQtKey(key->key(), key->nativeVirtualKey(), key->nativeScanCode());
    if (!code)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed so that no shortcut of the window fires; the press itself follows.
        event->accept();
        return true;
    }
    if (key->isAutoRepeat())
        return true;

    SkillViewModel& vm = *m_viewModel;
    const QString name =
        displayNameForKeyCode(KeyCodes::fromQtKey(key->key(), key->nativeVirtualKey()).value_or(*code));
    if (vm.isBindingKey()) {
        vm.completeKeyBinding(*code, name, systemModifierKeyCodes().contains(*code));
    } else if (vm.isBindingComboKey()) {
        if (*code == KeyCodes::escape)
            vm.cancelComboKeyBinding();
        else
            vm.recordComboKey(*code, name);
    }
    return true;
}
