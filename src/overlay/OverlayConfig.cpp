#include "overlay/OverlayConfig.h"

#include "settings/AppPaths.h"
#include "settings/AtomicFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace {

const QString kOverlayConfigFile = QStringLiteral("OverlayConfig.json");
const QString kOverlaySizeConfigFile = QStringLiteral("OverlaySizeConfig.json");

// Accepted range of one tuning value; anything outside is treated as absent.
struct Range {
    double min;
    double max;
    bool minExclusive = false;
    bool accepts(double v) const
    {
        if (!std::isfinite(v))
            return false;
        if (minExclusive ? v <= min : v < min)
            return false;
        return v <= max;
    }
};

// Durations must be positive; sizes non-negative; everything bounded so that no value can make
// the overlay draw huge images, divide by zero or overflow a millisecond count.
constexpr Range kSize{0, 1000};
constexpr Range kSmallSize{0, 100};
constexpr Range kPositiveSize{0, 1000, true};
constexpr Range kOpacity{0, 1};
constexpr Range kMultiplier{0, 10};
constexpr Range kScale{0, 10, true};
constexpr Range kDuration{0, 3600, true};
constexpr Range kFraction{0, 1};
constexpr Range kFontSize{0, 200, true};
constexpr int kMaxCharactersLimit = 500;

QString dataFolder(bool create)
{
    const QString dir = AppPaths::appSupportDir();
    if (dir.isEmpty())
        return {};
    if (create)
        AtomicFile::ensureDir(dir);
    return dir;
}

std::optional<QJsonObject> readObject(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<double> number(const QJsonObject& o, const char* key, Range range)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!range.accepts(d))
        return std::nullopt;
    return d;
}

void take(const QJsonObject& o, const char* key, Range range, double& field)
{
    if (const auto v = number(o, key, range))
        field = *v;
}

// The ten glow keys, shared by the strict and the lenient reader.
#define ORLUNE_GLOW_KEYS(X)                        \
    X(glowRadius, kSmallSize)                      \
    X(glowBaseOpacity, kOpacity)                   \
    X(breathingScale, kScale)                      \
    X(breathingOpacityMultiplier, kMultiplier)     \
    X(breathingDuration, kDuration)                \
    X(orbitDuration, kDuration)                    \
    X(orbitLineLength, kFraction)                  \
    X(orbitLineWidth, kSmallSize)                  \
    X(orbitEdgeOffset, kSmallSize)                 \
    X(orbitBlurRadius, kSmallSize)

#define ORLUNE_OVERLAY_KEYS(X) \
    ORLUNE_GLOW_KEYS(X)        \
    X(commitDriftDistance, kSize) \
    X(commitDriftDuration, kDuration)

} // namespace

QString OverlayConfig::configFilePath()
{
    const QString dir = dataFolder(true);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(kOverlayConfigFile);
}

void OverlayConfig::save() const
{
    const QString path = configFilePath();
    if (path.isEmpty())
        return;
    QJsonObject o;
#define ORLUNE_WRITE(key, range) o.insert(QStringLiteral(#key), key);
    ORLUNE_OVERLAY_KEYS(ORLUNE_WRITE)
#undef ORLUNE_WRITE
    QString error;
    if (AtomicFile::write(path, QJsonDocument(o).toJson(QJsonDocument::Indented), &error))
        qInfo().noquote() << "[OverlayConfig] 配置已保存到: " + path;
    else
        qWarning().noquote() << "[OverlayConfig] 保存失败: " + error;
}

OverlayConfig OverlayConfig::load()
{
    const auto o = readObject(configFilePath());
    OverlayConfig c;
    bool ok = o.has_value();
    if (ok) {
#define ORLUNE_READ(key, range)                   \
    if (const auto v = number(*o, #key, range))   \
        c.key = *v;                               \
    else                                          \
        ok = false;
        ORLUNE_OVERLAY_KEYS(ORLUNE_READ)
#undef ORLUNE_READ
    }
    if (!ok) {
        qInfo().noquote() << "[OverlayConfig] 加载失败，使用默认配置";
        return OverlayConfig();
    }
    qInfo().noquote() << "[OverlayConfig] 配置已加载";
    return c;
}

GlowConfig GlowConfig::load()
{
    const QString dir = dataFolder(true);
    GlowConfig c;
    if (dir.isEmpty())
        return c;
    const auto o = readObject(QDir(dir).filePath(kOverlayConfigFile));
    if (!o)
        return c;
#define ORLUNE_TAKE(key, range) take(*o, #key, range, c.key);
    ORLUNE_GLOW_KEYS(ORLUNE_TAKE)
#undef ORLUNE_TAKE
    return c;
}

QString OverlaySizeConfig::configFilePath()
{
    const QString dir = dataFolder(false);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(kOverlaySizeConfigFile);
}

OverlaySizeConfig OverlaySizeConfig::load()
{
    OverlaySizeConfig c;
    const auto o = readObject(configFilePath());
    if (!o)
        return c;
    take(*o, "minWidthExtraPadding", kSize, c.minWidthExtraPadding);
    if (const auto v = number(*o, "maxCharacters", Range{1, double(kMaxCharactersLimit)});
        v && std::floor(*v) == *v)
        c.maxCharacters = int(*v);
    take(*o, "capsuleHeight", kPositiveSize, c.capsuleHeight);
    take(*o, "iconSize", kSize, c.iconSize);
    take(*o, "spacing", kSize, c.spacing);
    take(*o, "horizontalPadding", kSize, c.horizontalPadding);
    take(*o, "badgeSpace", kSize, c.badgeSpace);
    take(*o, "fontSize", kFontSize, c.fontSize);
    return c;
}

void OverlaySizeConfig::save() const
{
    const QString dir = dataFolder(true);
    if (dir.isEmpty())
        return;
    QJsonObject o;
    o.insert(QStringLiteral("minWidthExtraPadding"), minWidthExtraPadding);
    o.insert(QStringLiteral("maxCharacters"), maxCharacters);
    o.insert(QStringLiteral("capsuleHeight"), capsuleHeight);
    o.insert(QStringLiteral("iconSize"), iconSize);
    o.insert(QStringLiteral("spacing"), spacing);
    o.insert(QStringLiteral("horizontalPadding"), horizontalPadding);
    o.insert(QStringLiteral("badgeSpace"), badgeSpace);
    o.insert(QStringLiteral("fontSize"), fontSize);
    AtomicFile::write(QDir(dir).filePath(kOverlaySizeConfigFile), QJsonDocument(o).toJson(QJsonDocument::Indented));
}
