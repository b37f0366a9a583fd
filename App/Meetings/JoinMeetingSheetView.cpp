/*
 * Builds a sheet with a field for a meeting link, a list of recent links and an open button, and
 * keeps it in step with a JoinMeetingSheet that holds the input, links and error. Typing, Return,
 * row clicks and the button call that object; its changed signal brings the state back through
 * refresh(). The widgets show state and decide nothing about it.
 */
#include "App/Meetings/JoinMeetingSheetView.h"

#include "App/AppModel/Meetings/JoinMeetingSheet.h"
#include "App/Meetings/AccentButton.h"
#include "App/Meetings/RecentLinkDelegate.h"
#include "App/Widgets/RowListView.h"
#include "Chat/MeetDestination.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

JoinMeetingSheetView::JoinMeetingSheetView(AppModel &model, UrlOpener &urlOpener, QWidget *parent)
    : SheetView(kWidth, 18, QStringLiteral("Open a meeting"), parent),
      m_sheet(new JoinMeetingSheet(model, urlOpener, this)) {
    column().addWidget(titleLabel(QStringLiteral("Open a meeting")));
    column().addWidget(secondaryLabel(
        QStringLiteral("Paste a Google Meet link or code. You’ll join from Google’s pre-join page in your browser."),
        kBodySize));

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("https://") + QString::fromUtf16(MeetDestination::webHost) +
                                QStringLiteral("/abc-defg-hij"));
    m_field->setAccessibleName(QStringLiteral("Meeting link or code"));
    // textEdited fires for the user's typing only, so the setText() in refresh() doesn't come back
    // here as new input.
    connect(m_field, &QLineEdit::textEdited, m_sheet, &JoinMeetingSheet::setInput);
    connect(m_field, &QLineEdit::returnPressed, m_sheet, &JoinMeetingSheet::open);
    column().addWidget(m_field);

    m_linkTexts = new QStringListModel(this);
    m_links = new RowListView(this);
    m_links->setObjectName(QStringLiteral("recent-meeting-links"));
    m_links->setAccessibleName(QStringLiteral("Meeting links in this conversation"));
    m_links->setFrameShape(QFrame::NoFrame);
    m_links->setModel(m_linkTexts);
    m_links->setItemDelegate(new RecentLinkDelegate(m_links));
    m_links->setCursor(Qt::PointingHandCursor);
    m_links->makeRowsActionable();
    // Stays hidden until refresh() finds at least one link.
    m_links->hide();
    // Rows stand in the order of recentLinks(), so a row number is an index into it. The list is
    // read at the moment of the click, and a row past its end is ignored: with two links only rows
    // 0 and 1 open anything.
    connect(m_links, &RowListView::rowTriggered, this, [this](int row) {
        if (row < m_sheet->recentLinks().size())
            m_sheet->openRecent(m_sheet->recentLinks().at(row));
    });
    column().addWidget(m_links);

    m_error = warningLabel();
    column().addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    m_cancel = makeCancelButton();
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_open = new AccentButton(QStringLiteral("Open in Meet"), this);
    connect(m_open, &QPushButton::clicked, m_sheet, &JoinMeetingSheet::open);
    buttons->addWidget(m_open);
    column().addLayout(buttons);

    column().addWidget(secondaryLabel(QStringLiteral("Your browser may use a different Google account."), kCaptionSize));

    // Connected before loadRecentLinks(), so a change signalled during that call already reaches
    // refresh(), and after all the widgets that refresh() touches exist.
    connect(m_sheet, &JoinMeetingSheet::changed, this, &JoinMeetingSheetView::refresh);
    connect(m_sheet, &JoinMeetingSheet::dismissRequested, this, &SheetView::dismiss);
    m_sheet->loadRecentLinks();
}

void JoinMeetingSheetView::showEvent(QShowEvent *event) {
    SheetView::showEvent(event);
    m_field->setFocus(Qt::OtherFocusReason);
}

void JoinMeetingSheetView::refresh() {
    // setText() moves the caret to the end and clears the undo history. Skipping it for equal text
    // lets the user type in the middle of a link undisturbed.
    if (m_field->text() != m_sheet->input())
        m_field->setText(m_sheet->input());
    QStringList texts;
    texts.reserve(m_sheet->recentLinks().size());
    for (const QUrl &link : m_sheet->recentLinks())
        texts.append(link.toString(QUrl::FullyEncoded));
    // Setting the strings resets the model, which would drop the list's current row, so a change
    // of input or error alone leaves the list as it is.
    if (m_linkTexts->stringList() != texts) {
        m_linkTexts->setStringList(texts);
        // Measured after the new strings are in the model, since the height depends on the rows. A
        // short list gets exactly its own height, a longer one stops at kRecentLinksMaxHeight.
        m_links->setFixedHeight(int(std::min<qint64>(m_links->contentHeight(), kRecentLinksMaxHeight)));
    }
    m_links->setVisible(!texts.isEmpty());
    showText(*m_error, m_sheet->error());
}

} // namespace orvane
