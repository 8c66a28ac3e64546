#pragma once
// How a document's runs reach and log in to their servers. Each value is the
// index of its item in the window's pop-up (storage/Controls.h) and the
// number the document file stores, so the values never change.

/// The log-in a run makes before it sends.
enum class Authentication : int {
    None = 0,
    PopBeforeSmtp = 1,
    SmtpAuth = 2,
    ApopBeforeSmtp = 3,
};

/// A run that logs in to the POP3 server first (with USER/PASS or APOP).
constexpr bool logsInThroughPop(Authentication a)
{
    return a == Authentication::PopBeforeSmtp || a == Authentication::ApopBeforeSmtp;
}

/// The SMTP AUTH mechanism.
enum class SmtpAuthMechanism : int {
    Login = 0,
    Plain = 1,
    CramMd5 = 2,
};

/// The SSL choice of the SMTP and the POP3 connections. Every choice but Off
/// means TLS from the first byte; which protocol is negotiated is the
/// socket's affair. Index 1 of the pop-up is a separator.
enum class TlsChoice : int {
    Off = 0,
    SslV2 = 2,
    SslV23 = 3,
    SslV3 = 4,
    TlsV1 = 5,
};

constexpr bool tlsFromStart(TlsChoice c) { return c != TlsChoice::Off; }
