#pragma once

#include "platform/UrlSchemeHandlers.h"

#include <QSet>

// Answers from a set of handled schemes a test fills in.
class FakeUrlSchemeHandlers : public UrlSchemeHandlers {
public:
    QSet<QString> schemes;
    bool hasHandler(const QString& scheme) override { return schemes.contains(scheme); }
};
