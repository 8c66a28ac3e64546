#pragma once
// The items of the document's pop-up menus.
//
// Documents store a pop-up's index (or, for group size and pause, a fixed row
// code), so the item lists here are part of the file format: an item may
// only ever be appended.

#include <QString>
#include <QStringList>
#include <span>
#include <type_traits>

namespace controls {

/// A pop-up item; a separator is an item with `separator` set.
struct Item {
    const char* text;
    int code = 0; ///< row code, where the pop-up has them
    bool separator = false;
};

std::span<const Item> smtpTls(); ///< also the items of popTls
std::span<const Item> connectionChoices();
std::span<const Item> authentication();
std::span<const Item> smtpAuthMechanism();
std::span<const Item> groupSizeItem();
std::span<const Item> groupPauseItem();
std::span<const Item> precedence();
std::span<const Item> priority();
std::span<const Item> mailFormat();
std::span<const Item> attachmentEncoding();

/// Text of item `index`, "" outside the list.
QString ItemText(std::span<const Item> items, int index);
/// Text of the item a choice stands for (choices are item indices).
template <typename Choice>
    requires std::is_enum_v<Choice>
QString ItemText(std::span<const Item> items, Choice choice)
{
    return ItemText(items, int(choice));
}

/// True when `index` names a real item (in range and not a separator).
bool IsSelectable(std::span<const Item> items, long long index);

/// Index of the first item whose code equals `code`, else 0.
int IndexOfCode(std::span<const Item> items, long long code);

/// The pause of a group pause item in milliseconds ("hh:mm"; 0 for "Kein").
qint64 IntervalMs(int index);

/// The group size of a group size item (0 for "Alle auf einmal").
int GroupSize(int index);

} // namespace controls
