#pragma once
// The list file: a document's recipients as a tab-separated text file in
// the lists folder.
//
// Line 1 is the header ("Vorname", "Nachname", "Firma", "E-Mail Adresse"
// and the twenty optional field names). Every further line is one recipient
// in 25 fields: first name, last name, company, address, optional fields 1
// to 20, and "X" when the send flag is not set. Each of the first 24 fields
// is followed by a tab, so a written line always has 24 tabs. Statuses,
// pictures and detail rows are not stored. Lines end in CR like every file
// the application writes; reading accepts CR, LF and CR LF.

#include <QString>
#include <array>
#include <functional>

namespace recipients {

class RecipientList;

/// The text encoding of the list operations.
inline constexpr const char* kListEncoding = "UTF-8";

/// The twenty optional field names at [1..20] ([0] unused), indexed as the
/// document keeps them.
using OptionalFieldNames = std::array<QString, 21>;

/// The whole file text for the rows of `list`: every recipient row (mode 0)
/// or the selected ones (mode 1). `optionalNames` gives the header's
/// optional field names.
QString ListFileText(const RecipientList& list, int mode, const OptionalFieldNames& optionalNames);

/// List_ExportAddressList: writes the rows as a list file in `encoding`,
/// replacing the file in one step (a failed write leaves the old file
/// whole). An empty `file` does nothing and succeeds. On failure `error`
/// (optional) receives the system's reason.
bool List_ExportAddressList(const RecipientList& list, const QString& file, const char* encoding, int mode,
                            const OptionalFieldNames& optionalNames, QString* error = nullptr);

struct ListLoadResult {
    bool read = false;      ///< the file could be read
    bool cancelled = false; ///< the user stopped the reading (rows read so far stay)
    int added = 0;          ///< rows appended
    QString error;          ///< why the file could not be read
};

/// Called every fifth of the lines of a file of at least five lines, with
/// the line reached and the number of lines.
using ListLoadProgress = std::function<void(int line, int lines)>;

/// List_Load: appends the recipients of a list file read in `encoding`.
/// A line gives a recipient when its fourth field, else its third (then
/// without company), else its second (then without last name and company)
/// is a valid address; the header and empty lines are skipped that way.
/// Without `dupCheck` every address is taken and the address registry is
/// rebuilt from the rows; with it an address already registered is skipped.
/// The cancel keys stop the reading between lines.
ListLoadResult List_Load(RecipientList& list, const QString& file, bool dupCheck, const char* encoding,
                         const ListLoadProgress& progress = {});

} // namespace recipients
