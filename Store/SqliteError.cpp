/*
 * Renders the what() text once as UTF-8, so its pointer lasts with the exception.
 */
#include "Store/SqliteError.h"

namespace orvane {

SqliteError::SqliteError(int extendedCode, const QString &message)
    : m_extendedCode(extendedCode)
    , m_message(message)
    , m_what(QStringLiteral("SQLite error %1: %2").arg(extendedCode).arg(message).toUtf8())
{
}

} // namespace orvane
