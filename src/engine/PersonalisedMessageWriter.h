#pragma once
// The message writer of a normal delivery: composes the message for the
// recipient the connection is serving and hands it over chunk by chunk.

#include "compose/MessageComposer.h"
#include "engine/MessageWriter.h"

#include <memory>

namespace engine {

class PersonalisedMessageWriter : public WholeMessageWriter {
    Q_OBJECT
public:
    /// `prepared` is worked out from `snapshot` and the socket's message.
    PersonalisedMessageWriter(SmtpConversation& socket, std::shared_ptr<const compose::ComposeSnapshot> snapshot,
                 std::shared_ptr<const compose::PreparedTexts> prepared);

    QByteArray composeMessage() override;

private:
    std::shared_ptr<const compose::ComposeSnapshot> m_snapshot;
    std::shared_ptr<const compose::PreparedTexts> m_prepared;
};

} // namespace engine
