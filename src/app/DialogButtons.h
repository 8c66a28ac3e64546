#pragma once
// The "Abbrechen" / "OK" row at the bottom of the application's dialogs,
// with the object names tests and scripts find them by.

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

struct DialogButtons {
    QPushButton* cancel; ///< PB_Cancel: rejects the dialog
    QPushButton* ok;     ///< PB_Ok: accepts the dialog unless the caller takes it over
    QHBoxLayout* row;    ///< right-aligned: stretch, cancel, OK

    /// `okIsDefault`: Return presses OK. With `acceptOnOk` false the caller
    /// connects OK itself (for a check before the dialog closes).
    static DialogButtons Make(QDialog* dialog, bool okIsDefault = true, bool acceptOnOk = true)
    {
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"));
        cancel->setObjectName(QStringLiteral("PB_Cancel"));
        cancel->setAutoDefault(false);
        auto* ok = new QPushButton(QStringLiteral("OK"));
        ok->setObjectName(QStringLiteral("PB_Ok"));
        if (okIsDefault)
            ok->setDefault(true);
        else
            ok->setAutoDefault(false);
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        if (acceptOnOk)
            QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(cancel);
        row->addWidget(ok);
        return {cancel, ok, row};
    }
};
