/*
 * Shows a padlock and a protection name side by side in a margin-free row. showProtection shows or
 * hides the whole widget by whether the text is empty. moveTo moves the widget from one layout row
 * to another and keeps the current row in m_row.
 */
#include "SecurityIndicator.h"

#include "StatusPictures.h"
#include "WidgetHelpers.h"

#include <QHBoxLayout>
#include <QLabel>

SecurityIndicator::SecurityIndicator(const char* canvasName, const char* labelName, QWidget* parent)
    : QWidget(parent), m_canvas(named(new QLabel, canvasName)), m_label(smallLabel({}, labelName))
{
    m_canvas->setPixmap(pictures::SecureConnection().pixmap(16, 16));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(m_canvas);
    layout->addWidget(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Starts hidden, with an empty label, until a protection is shown.
    showProtection({});
}

void SecurityIndicator::showProtection(const QString& text)
{
    m_label->setText(text);
    m_canvas->setVisible(!text.isEmpty());
    m_label->setVisible(!text.isEmpty());
    // The empty box would still take the row's spacing.
    setVisible(!text.isEmpty());
}

void SecurityIndicator::moveTo(QHBoxLayout* row)
{
    // Moving to the row it already stands in would add it twice, so that does nothing.
    if (row == m_row)
        return;
    if (m_row)
        m_row->removeWidget(this);
    row->addWidget(this);
    m_row = row;
}
