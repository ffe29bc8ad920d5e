#pragma once

#include "accessibility/ContextBehavior.h"
#include "platform/FocusedElementReader.h"

#include <QString>

class FrontmostApplication;

struct ContextDetectionResult {
    ContextBehavior behavior;
    QString debugInfo;  // diagnostic lines joined with "\n"; may hold selected text: never log
        // it at the default level
};

// Decides what a spoken command acts on, from the element with keyboard focus. Holds no state
// and may run on any thread; the reader bounds every accessibility call with its time-out.
class ContextDetector {
public:
    // The diagnostic shows this many characters of a selection.
    static constexpr int kSelectionPreviewCharacters = 30;
    // The first `count` user-perceived characters (grapheme clusters) of `text`.
    static QString firstCharacters(const QString& text, int count);
    // nullptr: the shared platform layers.
    explicit ContextDetector(FocusedElementReader* reader = nullptr, FrontmostApplication* frontmost = nullptr);

    ContextDetectionResult detectWithDebugInfo() const;

    static bool checkIfEditable(const FocusedElement& element);
    static std::optional<QString> getSelectedText(const FocusedElement& element);
    static QString axErrorName(int code);
    // The behaviour's textual form: the case name, with the selected text for rewrite/explain.
    static QString behaviorText(const ContextBehavior& behavior);

private:
    FocusedElementReader* m_reader;
    FrontmostApplication* m_frontmost;
};
