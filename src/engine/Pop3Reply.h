#pragma once
// POP3 answers as the log-in reads them, apart from any socket.
//
// The server answers one command at a time with a line that begins "+OK"
// or "-ERR" (letter case ignored). Complete lines before such an answer
// that are neither are skipped; what came after the answer in the same
// bytes was sent before our next command and answers nothing, so it is
// dropped with it. At most ErrorTexts::kMaxReplyBytes are held.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace engine {

struct Pop3Answer {
    bool ok = false; ///< "+OK"; otherwise "-ERR"
    QString line;    ///< the whole line, without its line end
};

class Pop3ReplyReader {
public:
    /// Adds received bytes; false when the reader then held more than its
    /// limit, which drops everything held.
    bool add(QByteArrayView bytes);
    /// The first answer among the complete lines held, or nothing while
    /// none has arrived (skipped lines are gone either way).
    std::optional<Pop3Answer> takeAnswer();
    void clear() { m_buffer.clear(); }

private:
    QByteArray m_buffer;
};

} // namespace engine
