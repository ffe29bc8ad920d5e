#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// What the platform's accessibility interface says about the element with keyboard focus, in
// the system's own vocabulary: roles "AXTextArea", "AXTextField", "AXComboBox", "AXStaticText",
// ... and the error codes of the accessibility interface (0 success, -25204 cannotComplete,
// -25211 apiDisabled, -25212 noValue, ...).
struct FocusedElement {
    std::optional<QString> role;  // nullopt: not readable
    bool valueSettable = false;  // the element's value can be changed by the user
    std::optional<QString> selectedText;  // nullopt: the element has no text selection to read
    qint64 pid = 0;  // owning process, 0 when unknown
    QString applicationName;  // the owner's name on the accessibility bus ("" unknown)
    bool operator==(const FocusedElement&) const = default;
};

struct FocusedElementQuery {
    int error = 0;  // 0 with a value, otherwise why there is none
    std::optional<FocusedElement> element;  // none: the read succeeded but gave nothing
};

// X11/AT-SPI2: the accessibility bus, asked off the GUI thread with a time-out, so a hung peer
// cannot stall the caller; without an accessibility bus every read fails with apiDisabled.
class FocusedElementReader {
public:
    static FocusedElementReader& shared();
    static void setSharedOverride(FocusedElementReader* instance);

    static constexpr int errorSuccess = 0;
    static constexpr int errorFailure = -25200;
    static constexpr int errorCannotComplete = -25204;
    static constexpr int errorApiDisabled = -25211;
    static constexpr int errorNoValue = -25212;

    virtual ~FocusedElementReader() = default;
    // May the process read other applications' elements (the accessibility bus is up)?
    virtual bool isTrusted() const = 0;
    // The focused element of the session; safe to call from any thread; returns within about
    // the reader's time-out.
    virtual FocusedElementQuery focusedElement() const = 0;
};
