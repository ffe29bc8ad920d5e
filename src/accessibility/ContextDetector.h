#pragma once

#include "core/ContextBehavior.h"
#include "platform/FocusedElementReader.h"

#include <QString>

class FrontmostApplication;

struct ContextDetectionResult {
    ContextBehavior behavior;
    QString debugInfo;  // may hold selected text: never log it at the default level
};

// Stateless; any thread. The reader bounds every accessibility call with its time-out.
class ContextDetector {
public:
    static constexpr int kSelectionPreviewCharacters = 30;
    // Grapheme clusters, not UTF-16 units.
    static QString firstCharacters(const QString& text, int count);
    ContextDetector(FocusedElementReader& reader, FrontmostApplication& frontmost);

    ContextDetectionResult detectWithDebugInfo() const;

    static bool checkIfEditable(const FocusedElement& element);
    static std::optional<QString> getSelectedText(const FocusedElement& element);
    static QString axErrorName(int code);
    static QString behaviorText(const ContextBehavior& behavior);

private:
    FocusedElementReader& m_reader;
    FrontmostApplication& m_frontmost;
};
