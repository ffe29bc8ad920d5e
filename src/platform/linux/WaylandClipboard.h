#pragma once

#include "platform/Pasteboard.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

class WaylandClient;
struct wl_proxy;

// The clipboard (or the primary selection) through the compositor's data-control protocol
// (wlr-data-control-unstable-v1, KWin and wlroots compositors), which lets a client without a
// focused window set and read it. One item at most, as on X11: written items merge their types,
// the first wins. The change count rises on every selection the compositor announces, ours too.
class WaylandClipboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Time for the whole read of another program's contents.
    static constexpr int kReadDeadlineMs = 500;
    // How long one program may take to read what we offer before it is cut off.
    static constexpr int kWriteDeadlineMs = 5000;

    enum class Which { clipboard, primary };
    // Null where the compositor offers no data control (or, for the primary selection, an older
    // version of it).
    static std::unique_ptr<WaylandClipboard> create(WaylandClient& client, Which which);
    ~WaylandClipboard() override;

    QList<Item> items() const override;
    void setItems(const QList<Item>& items) override;
    qint64 changeCount() const override { return m_changeCount; }
    void readItems(int deadlineMs, QObject* context, std::function<void(QList<Item>)> done) const override;
    void readItemsNamingMissed(int deadlineMs, QObject* context, std::function<void(ReadResult)> done) const override;
    // The compositor passes each paste's request to the owner, so every fetch of our text is seen.
    qint64 fetchCount() const override { return m_fetches; }
    // Who asks is not told, but a regular client can read the clipboard only while its window
    // has the focus: served to every program (window 0), each fetch is the recipient's. A
    // window named is refused, so the caller writes for everyone and reads no fetch as its.
    bool setItemsFor(const QList<Item>& items, quint64 window, const QList<Item>& others) override;
    Serving serving() const override { return m_serving; }
    void endServing() override { m_serving.active = false; }

    // For the protocol's callbacks.
    void handleDataOffer(wl_proxy* offer);
    void handleOfferType(wl_proxy* offer, const QString& mimeType);
    void handleSelection(wl_proxy* offer, bool primary);
    void handleFinished();
    void handleSend(wl_proxy* source, const QString& mimeType, int fd);
    void handleCancelled(wl_proxy* source);

private:
    WaylandClipboard(WaylandClient& client, Which which, wl_proxy* device);
    ReadResult read(int deadlineMs) const;
    void dropSource();

    WaylandClient& m_client;
    Which m_which;
    wl_proxy* m_device = nullptr;
    // Offers announced and not yet the selection, with their types.
    QHash<wl_proxy*, QStringList> m_pending;
    wl_proxy* m_offer = nullptr;
    QStringList m_offerTypes;
    // Ours, while the compositor has it as the selection.
    wl_proxy* m_source = nullptr;
    QList<Entry> m_ownEntries;
    bool m_offerIsOurs = false;
    qint64 m_changeCount = 0;
    qint64 m_fetches = 0;
    Serving m_serving;
};
