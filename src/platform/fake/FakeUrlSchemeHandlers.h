#pragma once

#include "platform/UrlSchemeHandlers.h"

#include <QSet>

class FakeUrlSchemeHandlers : public UrlSchemeHandlers {
public:
    QSet<QString> schemes;
    bool hasHandler(const QString& scheme) override { return schemes.contains(scheme); }
};
