#pragma once
// Writing a message after the server's 354.
//
// A writer is a state machine on the event loop: it hands the connection one
// chunk, waits for the connection to report that the chunk has gone out, and
// continues from there. It never blocks. Every byte of the DATA phase passes
// one DotStuffer so the server sees CRLF line ends only and no line that a
// lone "." could end early.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

namespace engine {

class SmtpConversation;

/// Streaming SMTP transparency filter: CR LF, bare CR and bare LF all become
/// CR LF, and a "." at the start of a line is doubled. State carries across
/// chunks, so a CR at the end of one chunk and an LF at the start of the next
/// make one line end.
class DotStuffer {
public:
    QByteArray filter(QByteArrayView chunk);
    /// Ends the data: a line end when the last line is open, then "." CR LF.
    QByteArray finish();

private:
    bool m_atLineStart = true;
    bool m_lastWasCR = false;
};

class MessageWriter : public QObject {
    Q_OBJECT
public:
    explicit MessageWriter(SmtpConversation& socket) : m_socket(socket) {}
    ~MessageWriter() override = default;

    /// Begins writing; the connection calls resume() each time the previous
    /// chunk has gone out.
    void start();
    void resume();
    /// Stops for good: no further bytes, no end-of-data line.
    void abandon() { m_abandoned = true; }

    bool isAbandoned() const { return m_abandoned; }
    bool isFinished() const { return m_finished; }

protected:
    /// Prepares the message; called once by start().
    virtual void begin() {}
    /// The next piece of raw message text, with any line ends; sets `done`
    /// with the last piece. The base class does the transparency, the
    /// chunk pacing and the end-of-data line.
    virtual QByteArray nextPiece(bool& done) = 0;

    SmtpConversation& m_socket;

private:
    void pump();

    DotStuffer m_stuffer;
    bool m_abandoned = false;
    bool m_finished = false;
    bool m_waiting = false;
};

/// A writer that builds the whole message first and then hands it out in
/// chunks of Prefs_SMTPChunkSize bytes.
class WholeMessageWriter : public MessageWriter {
    Q_OBJECT
public:
    using MessageWriter::MessageWriter;

    /// The complete message before transparency.
    virtual QByteArray composeMessage() = 0;

protected:
    void begin() final;
    QByteArray nextPiece(bool& done) final;
    /// Called once the last chunk has been handed out.
    virtual void lastChunkWritten() {}

private:
    QByteArray m_text;
    qsizetype m_offset = 0;
};

/// A plain-text UTF-8 message built from the run's message record alone,
/// addressed to the recipient being written (personalised mode) or to
/// undisclosed recipients (one message for many). A sending run always gives
/// its connections the composer's writers; this one serves connections made
/// without a document (the dialogue tests). It is 7-bit clean like those:
/// header words and, for a body beyond ASCII, quoted-printable.
class PlainMessageWriter : public WholeMessageWriter {
    Q_OBJECT
public:
    using WholeMessageWriter::WholeMessageWriter;
    QByteArray composeMessage() override;
};

} // namespace engine
