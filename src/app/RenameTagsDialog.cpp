/*
 * Shows twenty tag rows, with the tag label "OptN" in column 0 and its editable value in column 1.
 * A delegate catches Tab and Shift+Tab in a value editor, commits it and opens the next or
 * previous row's value, wrapping past either end. names() reads the values back, replacing blank
 * ones with the factory names. OK first moves the focus off an open editor so its text is
 * committed, then emits okPressed. The first row's edit is deferred until the event loop runs.
 */
#include "RenameTagsDialog.h"

#include "DialogButtons.h"
#include "storage/Preferences.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Row r of the list holds tag r + 1, so the loops run over TagNames indices 1 to 20 only.
constexpr int kRows = 20;
constexpr int kValue = 1; // the column "Wert"

// Tab and Shift+Tab in a value end its edit and go on to the next or the
// previous row, around the ends, instead of leaving the list.
class TabbingDelegate : public QStyledItemDelegate {
public:
    TabbingDelegate(std::function<void(bool forward)> onTab, QObject* parent)
        : QStyledItemDelegate(parent), m_onTab(std::move(onTab))
    {
    }

protected:
    // The view routes each editor's events through its delegate, so this sees the keys typed into
    // a value.
    bool eventFilter(QObject* editor, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                auto* widget = static_cast<QWidget*>(editor);
                // Commit before closing so the typed text reaches the item, and NoHint keeps the
                // view from moving on by itself before m_onTab picks the row; returning true keeps
                // Tab from moving the focus out of the list.
                Q_EMIT commitData(widget);
                Q_EMIT closeEditor(widget, QAbstractItemDelegate::NoHint);
                m_onTab(key == Qt::Key_Tab);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }

private:
    std::function<void(bool)> m_onTab;
};
} // namespace

RenameTagsDialog::RenameTagsDialog(const personalise::TagNames& names, QWidget* parent)
    : QDialog(parent), m_tags(new QTreeWidget)
{
    setObjectName(QStringLiteral("Dlg_RenameTags"));
    setWindowTitle(QStringLiteral("Tags umbenennen"));
    m_tags->setObjectName(QStringLiteral("LB_Tags"));
    m_tags->setHeaderLabels({QStringLiteral("Tag"), QStringLiteral("Wert")});
    m_tags->setRootIsDecorated(false);
    m_tags->setSortingEnabled(false);
    m_tags->header()->resizeSection(0, 100);
    m_tags->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::SelectedClicked);
    for (int i = 1; i <= kRows; ++i) {
        auto* row = new QTreeWidgetItem(m_tags, {QStringLiteral("Opt%1").arg(i), names[size_t(i)]});
        row->setFlags(row->flags() | Qt::ItemIsEditable);
    }
    // The row comes from the current item, which editRow has set; for example Tab on the last row
    // asks for row 20, and editRow wraps it to 0.
    m_tags->setItemDelegate(new TabbingDelegate([this](bool forward) {
        const int row = m_tags->indexOfTopLevelItem(m_tags->currentItem());
        editRow(forward ? row + 1 : row - 1);
    }, m_tags));

    auto* factory = new QPushButton(QStringLiteral("Werkseinstellungen"));
    factory->setObjectName(QStringLiteral("PushButton1"));
    // Without auto-default it never becomes the default button on focus, so Return cannot reset
    // all names.
    factory->setAutoDefault(false);
    const DialogButtons buttons = DialogButtons::Make(this, true, false);
    connect(factory, &QPushButton::clicked, this, &RenameTagsDialog::factorySettings);
    connect(buttons.ok, &QPushButton::clicked, this, [this] {
        // A value still being typed counts.
        if (QWidget* editor = m_tags->focusWidget(); qobject_cast<QLineEdit*>(editor))
            m_tags->setFocus();
        Q_EMIT okPressed();
    });

    buttons.row->insertWidget(0, factory);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tags);
    layout->addLayout(buttons.row);
    resize(360, 480);
    // Deferred with a zero delay so the edit opens once the dialog runs in the event loop, not
    // while the constructor is still building it.
    QTimer::singleShot(0, this, [this] { editRow(0); });
}

personalise::TagNames RenameTagsDialog::names() const
{
    personalise::TagNames names;
    for (int i = 1; i <= kRows; ++i) {
        // A whitespace-only value counts as blank, but a non-blank value is returned untrimmed,
        // spaces included.
        const QString name = m_tags->topLevelItem(i - 1)->text(kValue);
        // A value left blank is the factory name: a tag "[]" would take
        // every "[]" of the texts for itself.
        names[size_t(i)] = name.trimmed().isEmpty() ? PreferenceSettings::defaultTagNames()[size_t(i)] : name;
    }
    return names;
}

void RenameTagsDialog::factorySettings()
{
    for (int i = 1; i <= kRows; ++i)
        m_tags->topLevelItem(i - 1)->setText(kValue, PreferenceSettings::defaultTagNames()[size_t(i)]);
}

void RenameTagsDialog::editRow(int row)
{
    // The wrap holds for rows from -20 up; callers step at most one past either end, so -1 becomes
    // 19 and 20 becomes 0.
    QTreeWidgetItem* item = m_tags->topLevelItem((row + kRows) % kRows);
    // Setting the current item first lets the Tab callback read this row back as the one being
    // edited.
    m_tags->setCurrentItem(item, kValue);
    m_tags->editItem(item, kValue); // the view selects a line editor's whole text
}
