#pragma once

#include <QObject>

#include <functional>

// The font database is filled the first time any text is measured or drawn, from the
// configuration of every installed font: tens of milliseconds on the thread that asks. The
// overlay panel needs text only from its first showing on, at the start of a dictation, when the
// interface thread has the recording to start; there the database is filled on a pool thread
// instead, and the panel comes up once it is done. A process that never shows the panel (or any
// other text) never fills it.
namespace FontWarmup {

// The database was filled through whenReady(). GUI thread.
bool isReady();

// Runs `then` on the GUI thread once the database is filled: at once when it is, otherwise from
// the event loop after a pool thread has filled it (the first call starts that). Nothing runs
// when `context` is gone by then. GUI thread.
void whenReady(QObject* context, std::function<void()> then);

}  // namespace FontWarmup
