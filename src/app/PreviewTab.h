#pragma once
// The "Vorschau" tab: the message as it will be sent.

#include <QWidget>

class QTextBrowser;

class PreviewTab : public QWidget {
    Q_OBJECT
public:
    explicit PreviewTab(QWidget* parent = nullptr);

    /// A run starts or ends: the preview is emptied, and usable only while idle.
    void enablePreview(bool enable);
    void focusPreview();

private:
    QTextBrowser* m_preview;
};
