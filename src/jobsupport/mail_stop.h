#pragma once
// The service's stop as the mail transport sees it. A request ends every wait
// on a mail server at once (a connect, a TLS handshake, a reply, a send), and
// until it is cleared no new mail connection is made. Safe from any thread;
// never throws.

namespace mail {

void requestMailStop() noexcept;
// A new run: mail connections allowed again.
void clearMailStop() noexcept;
bool mailStopRequested() noexcept;
// Readable while a stop is requested: polled beside a mail socket.
int mailStopEvent() noexcept;
// Mail sockets are known by descriptor, so that a stop shuts them down.
// Adopt answers false once a stop was requested (the descriptor stays the
// caller's); forget comes before the close, so a stop never shuts down a
// descriptor that another file reuses.
bool adoptMailSocket(int descriptor) noexcept;
void forgetMailSocket(int descriptor) noexcept;

}  // namespace mail
