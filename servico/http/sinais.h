#pragma once
// SIGTERM and SIGINT end the event loop of the local development servers (the reference service
// and the stand-in media server), so they close their databases and pipelines cleanly.
class QCoreApplication;

namespace http {

// Installs the handlers once; a signal quits app from its own event loop.
void sairComSinais(QCoreApplication& app);

} // namespace http
