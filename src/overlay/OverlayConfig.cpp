#include "core/Log.h"
#include "overlay/OverlayConfig.h"

#include "core/AppPaths.h"
#include "core/AtomicFile.h"
#include "core/FileReader.h"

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

// Accepted range of one tuning value; anything outside is treated as absent. A slider that
// steps in tenths or hundredths lands a hair past its end (0.05 + 19 * 0.05 is 1.0000000000000002),
// so the ends take a rounding margin: what the test windows write always reads back.
struct Range {
    double min;
    double max;
    bool minExclusive = false;
    bool accepts(double v) const
    {
        if (!std::isfinite(v))
            return false;
        const double lo = min - kRoundingMargin * (1 + std::abs(min));
        const double hi = max + kRoundingMargin * (1 + std::abs(max));
        if (minExclusive ? v <= min : v < lo)
            return false;
        return v <= hi;
    }
    static constexpr double kRoundingMargin = 1e-9;
};

// Each bound holds its slider's whole range and the built-in value, and stops where a value
// would make the overlay draw huge images, divide by zero or overflow a millisecond count.
// Durations must be positive; sizes are non-negative except the orbit's edge offset, whose
// slider reaches inside the capsule.
constexpr Range kSize{0, 1000};
constexpr Range kSmallSize{0, 100};
constexpr Range kEdgeOffset{-10, 100};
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
    const FileReader::Result file = FileReader::read(path, FileReader::kSettingsLimit);
    if (!file.ok()) {
        if (file.status != FileReader::Status::missing)
            qCWarning(lcOverlay).noquote() << "[OverlayConfig] ⚠️ Cannot read" << file.error;
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.data, &error);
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
#define ORLUNE_GLOW_KEYS(X)                    \
    X(glowRadius, kSmallSize)                  \
    X(glowBaseOpacity, kOpacity)               \
    X(breathingScale, kScale)                  \
    X(breathingOpacityMultiplier, kMultiplier) \
    X(breathingDuration, kDuration)            \
    X(orbitDuration, kDuration)                \
    X(orbitLineLength, kFraction)              \
    X(orbitLineWidth, kSmallSize)              \
    X(orbitEdgeOffset, kEdgeOffset)            \
    X(orbitBlurRadius, kSmallSize)

// The size file's keys but `maxCharacters`, a whole number read on its own.
#define ORLUNE_SIZE_KEYS(X)         \
    X(minWidthExtraPadding, kSize)  \
    X(capsuleHeight, kPositiveSize) \
    X(iconSize, kSize)              \
    X(spacing, kSize)               \
    X(horizontalPadding, kSize)     \
    X(badgeSpace, kSize)            \
    X(fontSize, kFontSize)

#define ORLUNE_OVERLAY_KEYS(X)    \
    ORLUNE_GLOW_KEYS(X)           \
    X(commitDriftDistance, kSize) \
    X(commitDriftDuration, kDuration)

}  // namespace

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
        qCInfo(lcOverlay).noquote() << "[OverlayConfig] 配置已保存到: " + path;
    else
        qCWarning(lcOverlay).noquote() << "[OverlayConfig] 保存失败: " + error;
}

OverlayConfig OverlayConfig::load()
{
    const auto o = readObject(configFilePath());
    OverlayConfig c;
    bool ok = o.has_value();
    if (ok) {
#define ORLUNE_READ(key, range)                 \
    if (const auto v = number(*o, #key, range)) \
        c.key = *v;                             \
    else                                        \
        ok = false;
        ORLUNE_OVERLAY_KEYS(ORLUNE_READ)
#undef ORLUNE_READ
    }
    if (!ok) {
        qCInfo(lcOverlay).noquote() << "[OverlayConfig] 加载失败，使用默认配置";
        return OverlayConfig();
    }
    qCInfo(lcOverlay).noquote() << "[OverlayConfig] 配置已加载";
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
#define ORLUNE_TAKE(key, range) take(*o, #key, range, c.key);
    ORLUNE_SIZE_KEYS(ORLUNE_TAKE)
#undef ORLUNE_TAKE
    if (const auto v = number(*o, "maxCharacters", Range{1, double(kMaxCharactersLimit)}); v && std::floor(*v) == *v)
        c.maxCharacters = int(*v);
    return c;
}

void OverlaySizeConfig::save() const
{
    const QString dir = dataFolder(true);
    if (dir.isEmpty())
        return;
    QJsonObject o;
#define ORLUNE_WRITE(key, range) o.insert(QStringLiteral(#key), key);
    ORLUNE_SIZE_KEYS(ORLUNE_WRITE)
#undef ORLUNE_WRITE
    o.insert(QStringLiteral("maxCharacters"), maxCharacters);
    QString error;
    if (!AtomicFile::write(QDir(dir).filePath(kOverlaySizeConfigFile), QJsonDocument(o).toJson(QJsonDocument::Indented),
                           &error))
        qCWarning(lcOverlay).noquote() << "[OverlayConfig] 保存失败: " + error;
}

const QList<OverlayTuningSlider>& OverlayConfig::sliders()
{
    static const QList<OverlayTuningSlider> list{
        {"glowRadius", 2, 20, 1},
        {"glowBaseOpacity", 0.05, 1, 0.05},
        {"breathingScale", 1, 1.3, 0.01},
        {"breathingOpacityMultiplier", 0.5, 2, 0.1},
        {"breathingDuration", 0.5, 3, 0.1},
        {"orbitDuration", 0.5, 5, 0.1},
        {"orbitLineLength", 0.05, 0.3, 0.01},
        {"orbitLineWidth", 2, 20, 1},
        {"orbitEdgeOffset", -10, 20, 1},
        {"orbitBlurRadius", 0, 20, 1},
        {"commitDriftDistance", 10, 100, 5},
        {"commitDriftDuration", 0.1, 1, 0.05},
    };
    return list;
}

const QList<OverlayTuningSlider>& OverlaySizeConfig::sliders()
{
    static const QList<OverlayTuningSlider> list{
        {"minWidthExtraPadding", 0, 100, 0},
        {"maxCharacters", 10, 200, 1},
        {"capsuleHeight", 28, 80, 0},
        {"iconSize", 12, 40, 0},
        {"spacing", 0, 30, 0},
        {"horizontalPadding", 4, 40, 0},
        {"badgeSpace", 20, 150, 0},
        {"fontSize", 10, 24, 0},
    };
    return list;
}
