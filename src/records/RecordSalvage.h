#pragma once

#include <QString>

#include <optional>

// Repairing a damaged store so that a crash at any moment loses nothing: what can be read goes
// into "<store>.salvage-partial", renamed "<store>.salvaged" once committed and synced; only then
// does it replace the store, the damaged file kept as "<store>.unreadable-<time>".
namespace RecordSalvage {

// Any thread. nullopt when the file is whole or cannot be checked (gone, locked).
std::optional<QString> quickCheckProblem(const QString& storePath, int busyTimeoutMs);

struct CarryOver {
    qint64 carried = -1;  // records; -1 on failure
    QString error;
};
// Any thread, while nothing writes the store.
CarryOver carryOver(const QString& storePath);

// With the store's connection closed. Returns where the damaged file is kept; empty on failure.
QString swapIn(const QString& storePath, QString* error);

// Before the store opens: drops a carry-over a crash cut short, finishes a swap it interrupted.
QString finishInterrupted(const QString& storePath);

// Tests: called at "carrying", "committed", "completed", "keptAside" and "swapped".
using StepHook = void (*)(const char* step);
void setStepHook(StepHook hook);

}  // namespace RecordSalvage
