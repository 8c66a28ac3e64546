#pragma once
// A padlock and the name of the protection chosen for a connection, shown
// beside the field that names the connection. With no protection both are
// hidden and the label holds no text, so nothing stale can be read from it.

#include <QWidget>

class QHBoxLayout;
class QLabel;

class SecurityIndicator : public QWidget {
public:
    /// `canvasName` and `labelName` are the object names of the padlock and
    /// of the label ("Canvas_POPSSL", "ST_SSLPOP").
    SecurityIndicator(const char* canvasName, const char* labelName, QWidget* parent = nullptr);

    /// Shows the padlock with `text` beside it; an empty text hides both.
    void showProtection(const QString& text);
    /// Puts the indicator at the end of `row`, taking it out of the row it
    /// stood in.
    void moveTo(QHBoxLayout* row);

private:
    QLabel* m_canvas;
    QLabel* m_label;
    QHBoxLayout* m_row = nullptr;
};
