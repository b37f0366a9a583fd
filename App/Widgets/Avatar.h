#pragma once

#include "App/Theme/Appearance.h"
#include "Chat/ChatMember.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <optional>

class QPainter;

namespace orvane {

// The round picture of a person, a direct message, a group conversation or a space, as a value
// that paints itself, so lists of any length draw it without a widget per row (AvatarView is the
// widget form). It shows the photo when there is one, over a tinted shape with the initials of
// `name`, or for a space a rounded square with a number sign; a space with participants shows a
// mosaic of up to four of them instead.
struct Avatar {
    // The source of the initials and of the tint.
    QString name;
    // Width and height in logical pixels.
    double size = 0;
    bool isSpace = false;
    std::optional<QUrl> photoURL;
    // For a space: the members to show, in the caller's order; only their name and photo are used.
    QList<ChatMember> participants;

    // Paints the avatar in the `size` square at `origin`, in the colours of `appearance`. Photos
    // come from the installed AvatarPhotoSource; one that has not loaded yet asks it to load, and
    // the placeholder shows meanwhile.
    void paint(QPainter &painter, const QPointF &origin, Appearance appearance) const;

    // The tint's hue, 0...0.99: the sum of the name's Unicode scalar values modulo 100, over 100.
    [[nodiscard]] static double hue(const QString &name);
    // The first characters of the first two words between spaces, in their own case.
    [[nodiscard]] static QString initials(const QString &name);
    // The mosaic's tiles for `count` participants, from the avatar's top-left corner: one fills it,
    // two stand side by side, three put two small ones over a wide one, four and more show four.
    [[nodiscard]] static QList<QRectF> participantGrid(double size, qsizetype count);
    // The photo shown when it is not a mosaic: its own, else the first participant's.
    [[nodiscard]] std::optional<QUrl> shownPhotoURL() const;
    [[nodiscard]] bool showsMosaic() const { return isSpace && !participants.isEmpty(); }

    friend bool operator==(const Avatar &, const Avatar &) = default;
};

} // namespace orvane
