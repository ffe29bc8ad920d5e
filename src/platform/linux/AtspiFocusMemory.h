#pragma once

#include <QString>

#include <optional>

// The element that last gained the keyboard focus, as the accessibility bus announced it or a
// read found it. A keyboard grab takes the focus from a window without giving it to another
// (GTK drops it at once, Qt a moment later), so while the keyboard is held this is still the
// element the keys go back to. Any thread.
namespace AtspiFocusMemory {

struct Element {
    QString service;  // the application's unique bus name
    QString path;
    bool operator==(const Element&) const = default;
};

void remember(const QString& service, const QString& path);
std::optional<Element> last();

}  // namespace AtspiFocusMemory
