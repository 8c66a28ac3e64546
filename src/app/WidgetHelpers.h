#pragma once
// Small builders the application's windows and dialogs share.

#include <QFont>
#include <QLabel>
#include <QString>

/// `widget` with the object name tests and scripts find it by.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

/// A label in the smaller type of notes and hints beside a field.
inline QLabel* smallLabel(const QString& text, const char* name)
{
    auto* label = named(new QLabel(text), name);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    return label;
}
