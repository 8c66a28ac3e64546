#pragma once
// Tag merging: bracketed names such as "[Vorname]" in subjects, bodies,
// signatures and header values become the values of the current recipient,
// of the delivery or of the clock.
//
// Everything here is a pure function of its arguments and of the clock in
// engine::Environment::current(), so the preview and every message writer
// get the same text for the same recipient.

#include "personalise/DeliveryEntry.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace personalise {

/// Names of the twenty optional tags at indices 1 to 20 (index 0 unused),
/// laid out like the document's `optionalTagNames`.
using TagNames = std::array<QString, 21>;

/// What a merge reads besides the text and the recipient.
struct TagContext {
    TagNames optionalTagNames;                 ///< the document's optional tag names
    bool personalised = false;         ///< personalised mode: fill recipient and delivery tags
    qint64 deliveryNumber = 0;  ///< number of the run before this one ("[Versandnummer]" shows it + 1)
    qint64 totalEntries = 0;  ///< recipients of the run
};

/// How a merge writes the values it inserts.
enum class InsertedValues {
    AsTheyAre,
    Marked, ///< as MarkValue gives them (ValueMarks.h), for a text read for statements next
};

/// The merged text. `entries` are the delivery entries of the connection;
/// `pointer` is the connection's recipient pointer, one past the recipient
/// being written (entry pointer - 1, counted from 1). In grouped mode, with
/// an empty collection or with a pointer outside it, recipient, optional and
/// delivery tags are removed; date tags are filled in every case. Only the
/// text's own tags are merged: a value
/// that holds a tag (a first name "[Firma]") shows it as it is, and no tag
/// forms across an inserted value.
QString mergeTags(const QString& text, const DeliveryEntries& entries, int pointer,
                         const TagContext& context, InsertedValues values = InsertedValues::AsTheyAre);

/// The merge as the fixed sequence of replacements it is defined by
/// (recipient, optional, delivery, then date tags, each over what the ones
/// before left of the text, never over an inserted value). `mergeTags`
/// gives the same text, mostly in one scan; this is the reference it is
/// checked against.
QString mergeTagsInOrder(const QString& text, const DeliveryEntries& entries, int pointer,
                                const TagContext& context);

/// `text` with every "[old i]" (letter case ignored) turned into "[new i]",
/// for i = 1 to 20, in one left-to-right pass: inserted names are not looked
/// at again, so chains (Opt1->Opt2, Opt2->Opt3) and swaps come out right.
/// Where two old names match at one place the lower index wins.
QString RenameOptionalTags(const QString& text, const TagNames& oldNames, const TagNames& newNames);

/// The document texts that carry optional tags.
struct TaggedTexts {
    QString subject;
    QString body;
    QString signature;
};

/// The texts part of `renameTagsInDocument`: the subject, body and
/// signature with the optional tags renamed from `oldNames` (the recipient
/// list's headings) to `newNames` (the document's new `optionalTagNames`).
TaggedTexts renameTagsInDocument(const TaggedTexts& texts, const TagNames& oldNames,
                                      const TagNames& newNames);

/// The 22 built-in tag names an optional tag may not take, in menu order.
const QStringList& ReservedTagNames();

/// The check behind OK of the rename dialog: the value that clashes with a
/// built-in name or with an earlier one of `newNames` (letter case ignored;
/// when several clash, the last), or nothing when all twenty may be stored.
std::optional<QString> RenameTags_Conflict(const TagNames& newNames);

/// The message shown for a clashing name.
QString RenameTags_ConflictMessage(const QString& name);

/// One item of a tag menu: a tag name, or a separator.
struct TagMenuItem {
    bool separator = false;
    QString name; ///< without brackets; may be empty for an optional tag
};

/// Items of the tag menu `PopupTags`, in order: the five recipient tags, a
/// separator, the date and time tags, a separator, the twenty optional tags.
std::vector<TagMenuItem> PopupTagsItems(const TagNames& tagOpt);

} // namespace personalise
