/*
 * Turns numeric socket error codes and HTTP status codes into the English texts the connection log
 * quotes, and maps Qt's socket errors onto the same socket codes. Both text lookups share one
 * linear scan over a fixed table of code/text pairs, and return an empty string when no row
 * matches. SocketErrorCode is meant to feed socketError: every explicit case lands on a code that
 * has a row in the socket table, while its fallback codes from about 1000 up have none. The
 * untrusted-certificate line joins each SSL error's own text behind the host name.
 */
#include "ErrorTexts.h"

#include <utility>

namespace ErrorTexts {

namespace {
// One table row: the code that lookUp compares and the Latin-1 text returned for it. The text
// points at a string literal with static storage, so a row owns nothing.
struct CodeText {
    int code;
    const char* text;
};

// Looks a code up from the first row on; the first match wins.
template <size_t N>
QString lookUp(const CodeText (&table)[N], int code)
{
    // Linear scan over short, unsorted tables. Row order matters only when a code appears twice,
    // and then the earlier row wins.
    for (const CodeText& row : table)
        if (row.code == code)
            return QString::fromLatin1(row.text);
    // An unknown code yields an empty QString, which the header documents as "no text" for
    // callers.
    return {};
}

// Socket codes: 100 to 104 first, then the negative network codes. 102 and 104 share the text
// "Connection dropped.", so the log cannot tell them apart.
const CodeText kSocketErrors[] = {
        {100, "Open Transport is not installed."},
        {101, "Error opening connection."},
        {102, "Connection dropped."},
        {103, "Address invalid."},
        {104, "Connection dropped."},
        {-3211, "Open Transport is out of memory."},
        {-3201, "Open Transport cannot be found."},
        {-3216, "Open Transport duplicate found."},
        {-3150, "Invalid address."},
        {-3151, "Incorrect setup."},
        {-3152, "Missing access permission."},
        {-3153, "Bad provider reference."},
        {-3154, "No address was specified."},
        {-3155, "Call issued in wrong state."},
        {-3156, "Sequence specified does not exist."},
        {-3157, "A system error occured."},
        {-3158, "A sequence error occured."},
        {-3159, "Illegal amount of data specified."},
        {-3160, "Passed buffer not big enough."},
        {-3161, "Provider is flow-controlled."},
        {-3162, "No data available."},
        {-3163, "No disconnect indication available."},
        {-3164, "No data error indication available."},
        {-3165, "Bad flag value supplied."},
        {-3166, "No orderly release indication available."},
        {-3167, "Command is not supported."},
        {-3168, "State is changing."},
        {-3169, "Bad structure type request for OTAlloc."},
        {-3170, "Bad endpoint name supplied."},
        {-3171, "Bind to an in-use addr with qlen > 0."},
        {-3172, "Address requested is already in use."},
        {-3173, "Accept failed because of pending listen."},
        {-3174, "Tried to accept on incompatible endpoint."},
        {-3175, "kOTResQlenErr"},
        {-3176, "kOTResAddressErr"},
        {-3177, "kOTQFullErr"},
        {-3178, "Unspecified provider error."},
        {-3179, "Synchronus call at interrupt time."},
        {-3180, "Command cancelled."},
        {-3200, "Permission denied."},
        {-3202, "No such resource."},
        {-3203, "Interrupted systems service."},
        {-3204, "Input/Output error."},
        {-3205, "You do not have internet access."},
        {-3208, "Bad file number."},
        {-3210, "General error - try again."},
        {-3212, "Permission denied (!!)."},
        {-3213, "Bad address."},
        {-3215, "Device/resource busy."},
        {-3218, "No such device."},
        {-3221, "Invalid argument."},
        {-3224, "Not a character device (?\?)."},
        {-3231, "Broken pipe.  Try again."},
        {-3233, "Message size too large for stream (!!)."},
        {-3234, "Call would block, so was aborted (?\?)."},
        {-3236, "kEALREADyErr (?\?)."},
        {-3237, "Socket operation on non-socket (?\?)."},
        {-3238, "Destination address required."},
        {-3239, "Message too long (?\?)."},
        {-3240, "Protocol wrong type for socket."},
        {-3241, "Protocol not available."},
        {-3242, "Protocol not supported."},
        {-3243, "Socket type not supported (?\?)."},
        {-3244, "Operation not supported on socket (?\?)."},
        {-3247, "Address already in use."},
        {-3248, "Can't assign requested address (?\?)."},
        {-3249, "Network is down (!!)."},
        {-3250, "Network is unreachable (!!)."},
        {-3251, "Network dropped connection on reset (!!)."},
        {-3252, "Software caused connection to abort (!!)."},
        {-3253, "Connection reset by peer (!!)."},
        {-3254, "No buffer space available."},
        {-3255, "Socket is already connected."},
        {-3256, "Socket is not connected."},
        {-3257, "Can't send after socket shutdown."},
        {-3258, "Too many references (?\?)."},
        {-3259, "Connection timed out (!!)."},
        {-3260, "Connection refused (!!)."},
        {-3263, "Host is down."},
        {-3264, "No route to host."},
        {-3269, "kEPROTOErr (?\?)."},
        {-3270, "kETIMEErr (?\?)."},
        {-3271, "kENOSRErr (?\?)."},
        {-3272, "kEBADMSGErr (?\?)."},
        {-3273, "kECANCELErr (?\?)."},
        {-3274, "kENOSTRErr (?\?)."},
        {-3275, "kENODATAErr (?\?)."},
        {-3276, "kENINPROGRESSErr (?\?)."},
        {-3277, "kERSCHErr (?\?)."},
        {-3278, "kENOMSGErr (?\?)."},
        {-3279, "kOTClientNotInitedt (?\?)."},
        {-3280, "kOTPortHasDiedErr (?\?)."},
        {-3281, "kOTPortWasRejectErr (?\?)."},
        {-3282, "kOTBadConfigurationErr (?\?)."},
        {-3283, "kOTConfigurationChangeErr (?\?)."},
        {-3284, "kOTUserRequestedErr (?\?)."},
        {-3285, "kOTPortLostConnectionErr (?\?)."}
};

// HTTP codes. 0, 100 and 200 all read "Ok - Continue...", so a zero status is logged like success.
// The rows are not in code order, which the linear scan allows.
const CodeText kHttpStatus[] = {
        {0, "Ok - Continue..."},
        {100, "Ok - Continue..."},
        {200, "Ok - Continue..."},
        {101, "Switching Protocols"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Moved Temporarily"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Time-out"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Request Entity Too Large"},
        {414, "Request-URI Too Large"},
        {415, "Unsupported Media Type"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Time-out"},
        {505, "HTTP Version not supported"}
};
} // namespace

QString socketError(int code)
{
    return lookUp(kSocketErrors, code);
}

QString httpError(int code)
{
    return lookUp(kHttpStatus, code);
}

int SocketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        // A close by the server becomes 102, the code the header reserves for it, and reads
        // "Connection dropped.".
        return 102;
    case QAbstractSocket::ConnectionRefusedError:
        // ConnectionRefusedError is 0 in Qt, so it needs its own case. The fallback would turn it
        // into 1000, which has no text.
        return -3260;
    case QAbstractSocket::HostNotFoundError:
        return 103;
    case QAbstractSocket::SocketTimeoutError:
        return -3259;
    case QAbstractSocket::NetworkError:
        return -3250;
    case QAbstractSocket::SocketAccessError:
        return -3152;
    case QAbstractSocket::SocketResourceError:
        return -3254;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInvalidUserDataError:
    case QAbstractSocket::SslInternalError:
        // All three SSL failures collapse to 101, the same code as a failed open, so the log reads
        // "Error opening connection." for a handshake or certificate problem.
        return 101;
    default:
        // Errors with no classic counterpart are shifted away from the table codes. For example,
        // AddressInUseError (8) becomes 1008 and UnknownSocketError (-1) becomes 999. socketError
        // returns an empty text for both.
        return 1000 + int(error);
    }
}

QString UntrustedCertificateText(const QString& host, const QList<QSslError>& errors)
{
    QStringList reasons;
    // Each SSL error contributes its own errorString, in the order Qt reported them.
    for (const QSslError& e : errors)
        reasons << e.errorString();
    // The two-argument arg fills %1 and %2 in one pass, so a "%2" inside the host name is not
    // replaced by the reasons. An empty error list leaves nothing after the colon.
    return QStringLiteral("Das Zertifikat von %1 ist nicht vertrauenswürdig: %2")
        .arg(host, reasons.join(QStringLiteral("; ")));
}

} // namespace ErrorTexts
