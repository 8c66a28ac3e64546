/*
 * Composes the message for the recipient a connection is serving, from the shared compose snapshot
 * and prepared texts together with the socket's message record, entries and entry pointer. Status
 * lines go to the connection log when attachments were left out or when characters fell outside
 * the chosen charset. The composed bytes are returned as they are, and WholeMessageWriter then
 * hands them out in chunks.
 */
#include "PersonalisedMessageWriter.h"

#include "engine/SmtpConversation.h"
#include "platform/EngineEnvironment.h"
#include "platform/Text.h"

namespace engine {

PersonalisedMessageWriter::PersonalisedMessageWriter(SmtpConversation& socket, std::shared_ptr<const compose::ComposeSnapshot> snapshot,
                           std::shared_ptr<const compose::PreparedTexts> prepared)
    : WholeMessageWriter(socket), m_snapshot(std::move(snapshot)), m_prepared(std::move(prepared))
{
}

QByteArray PersonalisedMessageWriter::composeMessage()
{
    // A function-local static, so one random source is made on first use and shared by every
    // writer after that.
    static const compose::RandomSource random = compose::DefaultRandomSource();
    compose::MessageInput input;
    input.snapshot = m_snapshot.get();
    input.texts = m_socket.message.get();
    input.prepared = m_prepared;
    input.entries = m_socket.entries;
    input.pointer = m_socket.nextEntry;
    input.now = Environment::current().now();
    // The message id is made from the same `now` the composer is given, so it and the message's
    // own time agree.
    input.messageId = m_socket.newMessageId(input.now).toUtf8();
    input.random = random;
    const compose::ComposedMessage message = compose::ComposeMessage(input);
    if (message.attachmentsSkipped)
        m_socket.logConnection(
            QStringLiteral(" ~ Status: Attachments are not sent yet; message written without them.\r"),
            m_socket.number);
    if (!message.charactersOutside.isEmpty()) {
        // The pointer stands past the recipient.
        const personalise::DeliveryEntry* entry = personalise::entryAt(input.entries, input.pointer - 1);
        // Control characters in the address are blanked before it goes into the log, and an entry
        // that cannot be found logs an empty address.
        const QString address = entry ? text::BlankControls(entry->address) : QString();
        m_socket.logConnection(QStringLiteral(" ~ Status: Message to %1 written in UTF-8 (characters outside %2)\r")
                                   .arg(address, m_snapshot->charset.Prefs_CharSet),
                               m_socket.number);
    }
    // The text is still raw here; the base class does the dot-stuffing and adds the end-of-data
    // line.
    return message.data;
}

} // namespace engine
