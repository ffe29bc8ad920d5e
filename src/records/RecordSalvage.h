#pragma once

#include <QString>

#include <optional>

// Repairing a damaged store without a window in which a crash loses it: what can be read is
// carried over into a new file beside the store ("<store>.salvage-partial", renamed
// "<store>.salvaged" once committed and synced), and only then does that file take the store's
// place, the damaged one kept as "<store>.unreadable-<time>". A crash before the rename leaves the
// damaged store in place, found again by the next check; one after it leaves a complete file that
// the next open puts in place (finishInterrupted()).
namespace RecordSalvage {

// SQLite's quick check (reads the whole file; any thread). nullopt when the file is whole, or
// cannot be checked (gone, locked): the store's own use tells then.
std::optional<QString> quickCheckProblem(const QString& storePath, int busyTimeoutMs);

struct CarryOver {
    qint64 carried = -1;  // records; -1 on failure
    QString error;
};
// Reads the damaged store row by row into "<store>.salvaged" (any thread; the store's own
// connection may stay open meanwhile, as long as nothing writes the store).
CarryOver carryOver(const QString& storePath);

// Puts "<store>.salvaged" in the store's place and keeps the damaged file aside; on the thread
// that owns the store, with its connection closed. Returns where the damaged file is kept, or
// an empty text on failure (*error says why; the store is then left as it was).
QString swapIn(const QString& storePath, QString* error);

// Before the store opens: removes a carry-over a crash cut short and finishes a swap one
// interrupted. Returns where the damaged file is kept when a swap was finished, else empty.
QString finishInterrupted(const QString& storePath);

// For tests: called with the name of each step as the salvage reaches it ("carrying",
// "committed", "completed", "keptAside", "swapped").
using StepHook = void (*)(const char* step);
void setStepHook(StepHook hook);

}  // namespace RecordSalvage
