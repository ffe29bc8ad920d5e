#include "core/Log.h"
#include "hid/HidutilRemapBackend.h"

#include "hid/HIDMappingManager.h"
#include "platform/CommandRunner.h"

#include <QDebug>
#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <climits>

namespace {
void diag(const QString& line)
{
    qCDebug(lcHid).noquote() << line;
}
}  // namespace

QString HidutilRemapBackend::deviceMatching(qint64 vendorID, qint64 productID)
{
    return QStringLiteral("{\"VendorID\":%1,\"ProductID\":%2}").arg(vendorID).arg(productID);
}

QStringList HidutilRemapBackend::remapArguments(const HIDMapping& m, quint32 dstUsagePage, quint32 dstUsage)
{
    const quint64 src = (quint64(m.sourceUsagePage) << 32) + m.sourceUsage;
    const quint64 dst = (quint64(dstUsagePage) << 32) + dstUsage;
    return {QStringLiteral("property"), QStringLiteral("--matching"), deviceMatching(m.vendorID, m.productID),
            QStringLiteral("--set"),
            QStringLiteral(
                "{\"UserKeyMapping\":[{\"HIDKeyboardModifierMappingSrc\":%1,\"HIDKeyboardModifierMappingDst\":%2}]}")
                .arg(src)
                .arg(dst)};
}

QStringList HidutilRemapBackend::clearArguments(qint64 vendorID, qint64 productID)
{
    return {QStringLiteral("property"), QStringLiteral("--matching"), deviceMatching(vendorID, productID),
            QStringLiteral("--set"), QStringLiteral("{\"UserKeyMapping\":[]}")};
}

QList<HIDDeviceInfo> HidutilRemapBackend::parseDeviceList(const QByteArray& output)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(output);
    if (decoder.hasError())
        return {};
    QList<HIDDeviceInfo> out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == ' ' || line.back() == '\t'))
            line.chop(1);
        if (!line.startsWith(QLatin1Char('{')))
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            continue;
        const QJsonObject o = doc.object();
        auto intOr0 = [&](const char* k) {
            return HIDMappingStore::jsonInteger(o.value(QLatin1String(k)), LLONG_MIN, LLONG_MAX).value_or(0);
        };
        QString name = o.value(QStringLiteral("Product")).toString();
        const qint64 vendor = intOr0("VendorID"), product = intOr0("ProductID");
        const QString transport = o.value(QStringLiteral("Transport")).toString();
        const quint64 regId = quint64(
            HIDMappingStore::jsonInteger(o.value(QStringLiteral("IORegistryEntryID")), 0, LLONG_MAX).value_or(0));
        if (o.value(QStringLiteral("type")).toString() != QLatin1String("device"))
            continue;
        if (name.isEmpty()) {
            if (vendor == 0 && product == 0)
                continue;
            name = QStringLiteral("USB Device (%1:%2)").arg(vendor).arg(product);
        }
        if (name.toLower().contains(QLatin1String("internal")))
            continue;
        if (vendor == 1452 && transport.isEmpty())
            continue;
        if (transport.toLower() == QLatin1String("bluetooth"))
            continue;
        const QString id = QString::number(regId);
        if (std::any_of(out.cbegin(), out.cend(), [&](const HIDDeviceInfo& d) { return d.id == id; }))
            continue;
        out.append({id, name, vendor, product, regId, false});
    }
    return out;
}

void HidutilRemapBackend::applyRemap(const HIDMapping& mapping, quint32 page, quint32 usage)
{
    const CommandRunner::Result r =
        m_runner.run(QString::fromLatin1(kHidutilPath), remapArguments(mapping, page, usage), kToolTimeoutMs);
    if (!r.started) {
        diag(QStringLiteral("[HID] hidutil remap failed: ") + r.errorString);
        return;
    }
    if (r.timedOut)
        qCWarning(lcHid).noquote() << "[HID] hidutil remap did not finish in" << kToolTimeoutMs << "ms and was stopped";
    const QString output = QString::fromUtf8(r.standardOutput + r.standardError);
    diag(QStringLiteral("[HID] hidutil remap applied: %1 %2 → 0x%3, exit=%4, output=%5")
             .arg(mapping.deviceName, mapping.sourceKeyName)
             .arg((quint64(page) << 32) + usage, 0, 16)
             .arg(r.exitCode)
             .arg(output.left(200)));
}

void HidutilRemapBackend::clearRemaps(qint64 vendorID, qint64 productID)
{
    const CommandRunner::Result r =
        m_runner.run(QString::fromLatin1(kHidutilPath), clearArguments(vendorID, productID), kToolTimeoutMs);
    if (!r.started) {
        diag(QStringLiteral("[HID] hidutil clear failed: ") + r.errorString);
        return;
    }
    if (r.timedOut)
        qCWarning(lcHid).noquote() << "[HID] hidutil clear did not finish in" << kToolTimeoutMs << "ms and was stopped";
    diag(QStringLiteral("[HID] hidutil remap cleared for VID:%1 PID:%2, exit=%3")
             .arg(vendorID)
             .arg(productID)
             .arg(r.exitCode));
}
