#pragma once

#include <QObject>

#include <functional>

// Filling the font database takes tens of milliseconds on the thread that first measures text.
// The overlay first needs text at the start of a dictation, when the interface thread has the
// recording to start, so the database is filled on a pool thread and the panel waits for it.
namespace FontWarmup {

// GUI thread.
bool isReady();

// `then` runs on the GUI thread, unless `context` is gone by then. GUI thread.
void whenReady(QObject* context, std::function<void()> then);

}  // namespace FontWarmup
