// The Qt and standard headers most of the sources include, parsed once per build tree
// (ORLUNE_PRECOMPILE_HEADERS). Only headers that read no QT_*_LIB or test macro belong here:
// every target, whatever it links, reuses the one precompiled copy. No QApplication: it would
// turn qApp into a Widgets type in sources that do not link Widgets.
#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
