/*
 * Composes the current recipient's message once in begin, from the shared snapshot and the
 * socket's texts and entries, then nextPiece hands its bytes out chunk by chunk until done is set.
 */
#include "Send_Message.h"

#include "engine/SMTP_Socket.h"
#include "platform/EngineEnvironment.h"

namespace engine {

Send_Message::Send_Message(SMTP_Socket& socket, std::shared_ptr<const compose::ComposeSnapshot> snapshot)
    : MessageWriter(socket), m_snapshot(std::move(snapshot))
{
}

void Send_Message::begin()
{
    // Built once and reused by every later message.
    static const compose::RandomSource random = compose::DefaultRandomSource();
    compose::MessageInput input;
    input.snapshot = m_snapshot.get();
    input.texts = m_socket.Message.get();
    input.entries = m_socket.SMTP_Rcpt;
    input.pointer = m_socket.SMTP_RcptPointer;
    input.messageId = m_socket.SMTP_NewMessageID().toUtf8();
    input.now = Environment::current().now();
    input.random = random;
    const compose::ComposedMessage message = compose::ComposeMessage(input);
    if (message.attachmentsSkipped)
        m_socket.Log_Connection(QStringLiteral(" ~ Status: Attachments are not sent yet; message written without them.\r"),
                                m_socket.Num);
    m_text = message.data;
}

QByteArray Send_Message::nextPiece(bool& done)
{
    // A chunk size below 1 becomes 1, so every call advances; 10 bytes at chunk 4 give 4, 4, then
    // 2 with done set.
    const qsizetype chunk = qMax(1, Environment::current().constants.Prefs_SMTPChunkSize);
    const QByteArray piece = m_text.mid(m_offset, chunk);
    m_offset += piece.size();
    done = m_offset >= m_text.size();
    return piece;
}

} // namespace engine
