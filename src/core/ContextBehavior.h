#pragma once

#include <QString>

// Decided at key-down from the focused element.
struct ContextBehavior {
    enum class Kind { rewrite, explain, directOutput, noInput };
    Kind kind = Kind::noInput;
    QString selectedText;  // rewrite and explain only

    static ContextBehavior rewrite(const QString& selected) { return {Kind::rewrite, selected}; }
    static ContextBehavior explain(const QString& selected) { return {Kind::explain, selected}; }
    static ContextBehavior directOutput() { return {Kind::directOutput, {}}; }
    static ContextBehavior noInput() { return {Kind::noInput, {}}; }
    bool operator==(const ContextBehavior&) const = default;
};
