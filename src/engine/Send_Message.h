#pragma once
// The message writer of a normal delivery: composes the message for the
// recipient the connection is serving and hands it over chunk by chunk.

#include "compose/MessageComposer.h"
#include "engine/MessageWriter.h"

#include <memory>

namespace engine {

class Send_Message : public WholeMessageWriter {
    Q_OBJECT
public:
    Send_Message(SMTP_Socket& socket, std::shared_ptr<const compose::ComposeSnapshot> snapshot);

    QByteArray composeMessage() override;

private:
    std::shared_ptr<const compose::ComposeSnapshot> m_snapshot;
};

} // namespace engine
