#pragma once

#include <QString>

namespace orvane {

// The Google hosts the client talks to or accepts in links. The defaults are Google's own; tests
// and the demo point the API hosts at a local server.
struct GoogleEndpoints {
    QString chatAPI = QStringLiteral("chat.googleapis.com");
    QString peopleAPI = QStringLiteral("people.googleapis.com");
    QString meetAPI = QStringLiteral("meet.googleapis.com");
    // Host of Meet's web application, the only host a created meeting's link may have.
    QString meetWeb = QStringLiteral("meet.google.com");
    // Hosts of linked Drive files and of the Docs, Sheets and Slides editors.
    QString driveWeb = QStringLiteral("drive.google.com");
    QString docsWeb = QStringLiteral("docs.google.com");
    QString sheetsWeb = QStringLiteral("sheets.google.com");
    QString slidesWeb = QStringLiteral("slides.google.com");
    // Profile photos: any host in the avatar domain, or the second avatar host.
    QString avatarDomain = QStringLiteral("googleusercontent.com");
    QString secondAvatarHost = QStringLiteral("lh3.google.com");
};

} // namespace orvane
