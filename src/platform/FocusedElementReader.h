#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// macOS accessibility vocabulary: roles "AXTextArea", ... and AX error codes.
struct FocusedElement {
    std::optional<QString> role;  // nullopt: not readable
    bool valueSettable = false;
    std::optional<QString> selectedText;  // nullopt: no selection
    qint64 pid = 0;  // 0: unknown
    QString applicationName;  // its accessibility-bus name
    bool operator==(const FocusedElement&) const = default;
};

struct FocusedElementQuery {
    int error = 0;
    std::optional<FocusedElement> element;  // none with error 0: nothing focused
};

// Off the GUI thread with a time-out, so a hung AT-SPI2 peer cannot stall the caller.
class FocusedElementReader {
public:
    static constexpr int errorSuccess = 0;
    static constexpr int errorFailure = -25200;
    static constexpr int errorCannotComplete = -25204;
    static constexpr int errorApiDisabled = -25211;
    static constexpr int errorNoValue = -25212;

    virtual ~FocusedElementReader() = default;
    virtual bool isTrusted() const = 0;
    // Thread-safe.
    virtual FocusedElementQuery focusedElement() const = 0;
};
