#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace orvane::attachmenttest {

// A PDF of `count` pages of `size`, each with its number in large letters.
inline QByteArray numberedPagesPdf(int count, const QPageSize &size = QPageSize(QPageSize::A4)) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(size);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Sans"), 60));
        for (int page = 1; page <= count; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(QRect(0, 0, 4000, 3000), Qt::AlignLeft, QStringLiteral("Page %1").arg(page));
        }
    }
    return buffer.data();
}

} // namespace orvane::attachmenttest
