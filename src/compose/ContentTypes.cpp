/*
 * Maps an attachment's file name, or failing that its Mac type code, to a content type, and writes
 * Mac type and creator codes as hex. GuessContentType first asks TypesByExtension, a hash built
 * from kByExtension with each space-separated extension as its own key. Only when the name has no
 * extension, or an unknown one, does it walk kByTypeCode in order. The tables are constant and the
 * hash is built once on first use, so after that nothing shared changes.
 */
#include "compose/ContentTypes.h"

#include <QHash>
#include <QStringList>

namespace attach {

namespace {

// One row per content type: `type` is the content type, and `extensions` lists lower-case
// extensions separated by single blanks, which TypesByExtension splits into separate keys.
struct ExtensionRow {
    const char* type;
    const char* extensions;
};

// Pairs a type code, compared with the file's code ignoring case, with the content type returned
// for it.
struct TypeCodeRow {
    const char* code;
    const char* type;
};

/// File-name extensions (lower case, space-separated) and their content type.
constexpr ExtensionRow kByExtension[] = {
    {"application/envoy", "evy"},
    {"application/fractals", "fif"},
    {"application/gzip", "gz"},
    {"application/mac-binhex40", "hqx"},
    {"application/mac-compactpro", "cpt"},
    {"application/macbinary", "bin"},
    {"application/macwriteii", "mw mwii"},
    {"application/mathematica", "ma"},
    {"application/msword", "doc dot wiz"},
    {"application/octet-stream", "binary class dms exe lha lzh"},
    {"application/oda", "oda"},
    {"application/pdf", "pdf"},
    {"application/pgp-keys", "pgp"},
    {"application/postscript", "ai eps epsf ps"},
    {"application/powerpoint", "ppt"},
    {"application/rtf", "rtf"},
    {"application/sdp", "sdp"},
    {"application/smil", "smi smil sml"},
    {"application/vis5d", "v5d"},
    {"application/vnd.framemaker", "fm"},
    {"application/vnd.hp-HPGL", "hpg hpgl"},
    {"application/vnd.ms-excel", "dqy iqy xlc xlm xls xlt xlw"},
    {"application/vnd.ms-powerpoint", "pot pps pwz"},
    {"application/wordperfect5.1", "w51 wp wp5"},
    {"application/x-bcpio", "bcpio"},
    {"application/x-compress", "taz z"},
    {"application/x-cpio", "cpio"},
    {"application/x-csh", "csh"},
    {"application/x-director", "dcr dir"},
    {"application/x-dvi", "dvi"},
    {"application/x-enterlicense", "lic"},
    {"application/x-framemaker", "mif"},
    {"application/x-gtar", "gtar"},
    {"application/x-gzip", "tgz"},
    {"application/x-hdf", "hdf"},
    {"application/x-icq", "uin"},
    {"application/x-install", "inst"},
    {"application/x-inventor", "iv"},
    {"application/x-itool", "itl"},
    {"application/x-latex", "latex"},
    {"application/x-licensemgr", "licmgr"},
    {"application/x-mineset-tar", "exts mtr"},
    {"application/x-netcdf", "cdf nc"},
    {"application/x-rtsp", "rts rtsp"},
    {"application/x-rwview", "rwx"},
    {"application/x-sfattach", "sf"},
    {"application/x-sh", "sh"},
    {"application/x-shar", "shar"},
    {"application/x-stuffit", "sit"},
    {"application/x-sv4cpio", "sv4cpio"},
    {"application/x-sv4crc", "sv4crc"},
    {"application/x-tar", "tar"},
    {"application/x-tcl", "tcl"},
    {"application/x-tex", "tex"},
    {"application/x-texinfo", "texi texinfo"},
    {"application/x-troff", "roff t tr"},
    {"application/x-troff-man", "man"},
    {"application/x-troff-me", "me"},
    {"application/x-troff-ms", "ms"},
    {"application/x-ustar", "ustar"},
    {"application/x-wais-source", "src wsrc"},
    {"application/x-xdma", "xdm xdma"},
    {"application/zip", "zip"},
    {"audio/aiff", "aif aifc aiff"},
    {"audio/basic", "au snd ul ulw"},
    {"audio/midi", "kar mid midi smf"},
    {"audio/mp3", "mp3"},
    {"audio/mpegurl", "m3u"},
    {"audio/scpls", "pls"},
    {"audio/vnd.qcelp", "qcp"},
    {"audio/wav", "wav"},
    {"audio/x-pn-realaudio", "rm"},
    {"audio/x-pn-realaudio-plugin", "rpm"},
    {"audio/x-realaudio", "ra ram"},
    {"chemical/x-chem3d", "c3d"},
    {"chemical/x-chemdraw", "chm"},
    {"chemical/x-cml", "cml"},
    {"chemical/x-gaussian-input", "gau"},
    {"chemical/x-jcamp-dx", "jdx"},
    {"chemical/x-kinemage", "kin"},
    {"chemical/x-macromodel", "mmd"},
    {"chemical/x-mdl-molfile", "mol"},
    {"chemical/x-mdl-rxn", "rxn"},
    {"chemical/x-mdl-sdf", "sdf"},
    {"chemical/x-mdl-tgf", "tgf"},
    {"chemical/x-mopac-input", "mop"},
    {"chemical/x-pdb", "pdb xyz"},
    {"image/cgm", "cgm"},
    {"image/g3fax", "g3f"},
    {"image/gif", "gif"},
    {"image/ief", "ief"},
    {"image/jpeg", "jpe jpeg jpg"},
    {"image/pict", "pct pic pict"},
    {"image/png", "png"},
    {"image/svg", "svg svgz"},
    {"image/tiff", "jfx tif tiff"},
    {"image/x-bmp", "bmp"},
    {"image/x-cmu-rast", "ras"},
    {"image/x-fits", "fit"},
    {"image/x-macpaint", "mac pnt pntg"},
    {"image/x-pbm", "pbm"},
    {"image/x-pgm", "pgm"},
    {"image/x-photoshop", "psd"},
    {"image/x-portable-anymap", "pnm"},
    {"image/x-ppm", "ppm"},
    {"image/x-quicktime", "qti qtif"},
    {"image/x-rgb", "rgb rgba"},
    {"image/x-sgi", "sgi"},
    {"image/x-targa", "targa tga"},
    {"image/x-xbm", "xbm"},
    {"image/x-xpm", "xpm"},
    {"image/x-xwd", "x10 x11 xwd"},
    {"message/external-body", "url"},
    {"message/rfc822", "mime"},
    {"model/iges", "iges igs"},
    {"model/mesh", "mesh msh silo"},
    {"model/vrml", "vrml wrl"},
    {"text/css", "css"},
    {"text/html", "htm html shtml"},
    {"text/plain", "ascii text txt"},
    {"text/richtext", "rtx"},
    {"text/sgml", "sgm sgml"},
    {"text/tab-separated-values", "tsv"},
    {"text/x-setext", "etx"},
    {"text/xml", "dtd xml"},
    {"video/avi", "avi vfw"},
    {"video/flc", "flc fli"},
    {"video/mpeg", "m15 m1a m1s m1v m75 mp2 mpa mpe mpeg mpg mpm mpv"},
    {"video/quicktime", "moov mov qt"},
    {"video/x-sgi-movie", "movie mv"},
    {"x-world/x-i3d", "3d"},
    {"x-world/x-oogl", "oogl"},
};

/// Mac type codes and their content type; the first match wins.
constexpr TypeCodeRow kByTypeCode[] = {
    {"BINA", "application/macbinary"},
    {"Gzip", "application/gzip"},
    {"TEXT", "text/plain"},
    {"MW2D", "application/macwriteii"},
    {"W8BN", "application/msword"},
    {"PDF ", "application/pdf"},
    {"pgPR", "application/pgp-keys"},
    {"EPSF", "application/postscript"},
    {"RTF ", "application/rtf"},
    {"XLS8", "application/vnd.ms-excel"},
    {"SLD8", "application/vnd.ms-powerpoint"},
    {".WP5", "application/wordperfect5.1"},
    {"ZIVU", "application/x-compress"},
    {"FGDM", "application/x-director"},
    {"ODVI", "application/x-dvi"},
    {"UIN ", "application/x-icq"},
    {"SITD", "application/x-stuffit"},
    {"SIT5", "application/x-stuffit"},
    {"SIT!", "application/x-stuffit"},
    {"SITx", "application/x-stuffit"},
    {"TARF", "application/x-tar"},
    {"ZIP ", "application/zip"},
    {"ULAW", "audio/basic"},
    {"MPG3", "audio/mp3"},
    {"MPG2", "audio/mpeg"},
    {"MP3U", "audio/mpegurl"},
    {"PLS ", "audio/scpls"},
    {"celp", "audio/vnd.qcelp"},
    {"AIFF", "audio/x-aiff"},
    {"PNRM", "audio/x-pn-realaudio"},
    {"WAVE", "audio/x-wav"},
    {"GIFf", "image/gif"},
    {"IEF ", "image/ief"},
    {"JPEG", "image/jpeg"},
    {"PNGf", "image/png"},
    {"TIFF", "image/tiff"},
    {"FITS", "image/x-fits"},
    {"PICT", "image/x-macpict"},
    {"PPGM", "image/x-pbm"},
    {".SGI", "image/x-rgb"},
    {"XBM ", "image/x-xbm"},
    {"XPM ", "image/x-xpm"},
    {"XWDd", "image/x-xwd"},
    {"AURL", "message/external-body"},
    {".WAV", "video/mpeg"},
    {"MooV", "video/quicktime"},
    {"VfW ", "video/x-msvideo"},
};

// Builds the extension lookup on the first call only; C++ runs the initializer of a function-local
// static once even when first calls race, and every later call returns the same hash.
const QHash<QString, QString>& TypesByExtension()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> byExtension;
        // Each extension becomes a key of its own, so "jpe jpeg jpg" gives three keys for
        // "image/jpeg"; if one extension stood in two rows, insert would keep the type of the
        // later row.
        for (const ExtensionRow& row : kByExtension)
            for (const QString& extension : QString::fromLatin1(row.extensions).split(u' '))
                byExtension.insert(extension, QString::fromLatin1(row.type));
        return byExtension;
    }();
    return table;
}

} // namespace

// Example: "Report.PDF" has the extension "PDF", lowered to "pdf" and found as "application/pdf";
// the type code is then not looked at.
QString GuessContentType(const QString& fileName, const QByteArray& typeCode)
{
    // Only the text after the last dot counts, so "backup.tar.gz" is looked up as "gz". A name
    // without a dot goes straight to the type code; a name ending in a dot looks up an empty
    // extension, which no key matches since no row holds doubled blanks.
    if (const qsizetype dot = fileName.lastIndexOf(u'.'); dot >= 0) {
        // Keys are lower case, so lowering the extension makes the lookup ignore case.
        const auto found = TypesByExtension().constFind(fileName.mid(dot + 1).toLower());
        if (found != TypesByExtension().constEnd())
            return *found;
    }
    // Scanned in table order and left on the first match, so the earlier of two matching rows
    // decides; an empty typeCode matches none of the four-character codes.
    for (const TypeCodeRow& row : kByTypeCode)
        if (typeCode.compare(row.code, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(row.type);
    // Neither the extension nor the type code was recognized.
    return QStringLiteral("application/octet-stream");
}

// Example: a code byte 0xab gives "AB", so four bytes give eight digits; any length is converted
// the same way, two digits per byte, and an empty code gives an empty array.
QByteArray MacSignatureHex(const QByteArray& code)
{
    // toHex writes lower-case digits, which toUpper turns to upper case.
    return code.toHex().toUpper();
}

} // namespace attach
