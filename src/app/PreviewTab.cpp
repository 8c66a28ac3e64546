/*
 * Holds the read-only preview browser, which a run empties and disables.
 */
#include "PreviewTab.h"

#include "WidgetHelpers.h"

#include <QTextBrowser>
#include <QVBoxLayout>

PreviewTab::PreviewTab(QWidget* parent)
    : QWidget(parent)
    , m_preview(named(new QTextBrowser, "ED_preview"))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_preview);
}

void PreviewTab::enablePreview(bool enable)
{
    m_preview->setEnabled(enable);
    // The text is cleared both when a run starts and when it ends.
    m_preview->clear();
}

void PreviewTab::focusPreview()
{
    m_preview->setFocus();
}
