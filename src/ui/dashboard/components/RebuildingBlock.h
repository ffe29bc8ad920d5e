#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

// A part of a page whose widgets are built by a function and built anew, after the current
// event, whenever what it shows changed. The old widgets go with deleteLater, so a control may
// cause its own rebuild from inside its signal.
class RebuildingBlock : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<void(QVBoxLayout*)>;
    explicit RebuildingBlock(Builder builder, QWidget* parent = nullptr);
    void scheduleRebuild();
    void rebuildNow();

private:
    Builder m_builder;
    QWidget* m_content = nullptr;
    bool m_pending = false;
};
