// TCP on the loopback interface, for the debugger's attach: the add-on listens (qvlisten)
// and the qv tool's adapter connects. The only file of the server with code for one
// system or the other.
//
// Contracts:
// - kNoSocket: the value of no socket.
// - listen_loopback(port, error): a socket listening on 127.0.0.1:port only (port 0: one
//   the system picks); kNoSocket with the system's reason in `error` on failure.
// - local_port(s): the port s is bound to; 0 when it cannot be told.
// - accept_one(listener): the next connection, waiting for it; kNoSocket on failure.
//   Connections (accepted or made) send each write at once (no Nagle delay).
// - connect_loopback(port, error): a connection to 127.0.0.1:port; kNoSocket with the
//   system's reason on failure ("Connection refused" when nothing listens).
// - send_all(s, text): sends all of text; false when the connection is gone.
// - receive(s, buffer, size): waits for bytes; how many came, 0 once the connection is
//   closed or failed.
// - receive_ready(s, buffer, size): the bytes that have come, without waiting; 0 when none
//   have (or the connection is closed).
// - readable_within(s, milliseconds): whether a receive on s would not wait (bytes came, or
//   the connection ended), waiting at most that long for it.
// - shut(s): ends both directions (a receive waiting on s returns 0); close_socket(s)
//   releases it. Both accept kNoSocket.
#ifndef QV_SERVE_SOCKET_H
#define QV_SERVE_SOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::net {

using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

Socket listen_loopback(int port, std::string *error);
int local_port(Socket s);
Socket accept_one(Socket listener);
Socket connect_loopback(int port, std::string *error);
bool send_all(Socket s, const std::string &text);
std::size_t receive(Socket s, char *buffer, std::size_t size);
std::size_t receive_ready(Socket s, char *buffer, std::size_t size);
bool readable_within(Socket s, int milliseconds);
void shut(Socket s);
void close_socket(Socket s);

}  // namespace qv::net

#endif  // QV_SERVE_SOCKET_H
