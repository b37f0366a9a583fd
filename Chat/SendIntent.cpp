/*
 * Builds the record of an outgoing message and takes it to JSON and back. The constructor receives
 * the fixed content, the upload if there is one, and the state; fromJson goes through it too and
 * then sets the two progress fields it leaves absent. State names come from one list, which
 * writing indexes and reading searches.
 */
#include "Chat/SendIntent.h"

#include "Chat/RecordFields.h"

namespace orvane {

namespace {
// The order must match the declaration of State, since a text is found by the number of its case:
// posting is 2 and gives the third entry. The texts are also the stored form, so a renamed one no
// longer matches intents saved earlier.
const QStringList kStateTexts{QStringLiteral("prepared"), QStringLiteral("uploading"), QStringLiteral("posting"),
                              QStringLiteral("confirmed"), QStringLiteral("failed"), QStringLiteral("ambiguous")};
}

// The public members lead the list because they are declared first, and C++ initialises members in
// declaration order.
SendIntent::SendIntent(QUuid id, ComposeTarget target, QString text, std::optional<QUrl> fileURL,
                       std::optional<FileFingerprint> fileFingerprint, Timestamp createdAt,
                       std::optional<UploadedAttachment> uploadedAttachment, State state)
    : uploadedAttachment(std::move(uploadedAttachment)), state(state), m_id(id), m_target(std::move(target)),
      m_text(std::move(text)), m_fileURL(std::move(fileURL)), m_fileFingerprint(std::move(fileFingerprint)),
      m_createdAt(createdAt) {}

// QList::at requires an index within the list, so a new State needs its text there before it can
// be written.
QString SendIntent::stateText(State state) { return kStateTexts.at(static_cast<int>(state)); }

std::optional<SendIntent::State> SendIntent::stateFromText(const QString &text) {
    return fields::caseNamed<State>(kStateTexts, text);
}

QJsonObject SendIntent::toJson() const {
    QJsonObject object{{QStringLiteral("id"), m_id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("target"), m_target.toJson()},
                       {QStringLiteral("text"), m_text},
                       {QStringLiteral("createdAt"), orvane::toJson(m_createdAt)},
                       {QStringLiteral("state"), stateText(state)}};
    fields::insertOptionalUrl(object, QStringLiteral("fileURL"), m_fileURL);
    if (m_fileFingerprint)
        object.insert(QStringLiteral("fileFingerprint"), m_fileFingerprint->toJson());
    if (uploadedAttachment)
        object.insert(QStringLiteral("uploadedAttachment"), uploadedAttachment->toJson());
    insertOptional(object, QStringLiteral("confirmedMessageID"), confirmedMessageID);
    insertOptional(object, QStringLiteral("failure"), failure);
    return object;
}

SendIntent SendIntent::fromJson(const JsonReader &reader) {
    const QUuid id = QUuid::fromString(reader.uuid(QStringLiteral("id")));
    std::optional<FileFingerprint> fingerprint;
    // Without a nested reader the fingerprint stays absent; the upload below is handled the same
    // way.
    if (const auto fingerprintReader = reader.optionalReader(QStringLiteral("fileFingerprint")))
        fingerprint = FileFingerprint::fromJson(*fingerprintReader);
    std::optional<UploadedAttachment> uploaded;
    if (const auto uploadedReader = reader.optionalReader(QStringLiteral("uploadedAttachment")))
        uploaded = UploadedAttachment::fromJson(*uploadedReader);
    // Dereferencing the state relies on enumeration() returning one of kStateTexts, since
    // stateFromText gives nullopt for any other text.
    SendIntent intent(id, ComposeTarget::fromJson(reader.reader(QStringLiteral("target"))),
                      reader.string(QStringLiteral("text")), fields::readOptionalUrl(reader, QStringLiteral("fileURL")),
                      std::move(fingerprint), reader.timestamp(QStringLiteral("createdAt")), std::move(uploaded),
                      *stateFromText(reader.enumeration(QStringLiteral("state"), kStateTexts)));
    // Neither field is a constructor parameter, so both are set afterwards; without this step a
    // stored confirmation or failure would be lost on reading.
    intent.confirmedMessageID = reader.optionalString(QStringLiteral("confirmedMessageID"));
    intent.failure = reader.optionalString(QStringLiteral("failure"));
    return intent;
}

} // namespace orvane
