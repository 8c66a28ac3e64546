/*
 * Drops typed keys that EmailKeyAccepted refuses; the filter belongs to the field and swallows
 * refused key presses, while every other event passes unchanged.
 */
#include "AddressKeyFilter.h"

#include "recipients/AddressCleaning.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

class AddressKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        using namespace recipients;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        // Ctrl or Meta held marks a shortcut; returning true consumes the key.
        return !EmailKeyAccepted(EmailKeyCode(key->key(), key->text()), shortcut);
    }
};

} // namespace

void FilterAddressKeys(QLineEdit* field)
{
    // Parented to the field, so the filter is deleted with it.
    field->installEventFilter(new AddressKeyFilter(field));
}
