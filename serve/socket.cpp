#include "serve/socket.h"

#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qv::net {
namespace {

#ifdef _WIN32
using Native = SOCKET;
constexpr Native kBad = INVALID_SOCKET;

bool started() {
  static bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

std::string last_error() {
  int code = WSAGetLastError();
  char buffer[512] = {0};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' ||
                        buffer[length - 1] == ' ' || buffer[length - 1] == '.'))
    --length;
  return length > 0 ? std::string(buffer, length) : "socket error " + std::to_string(code);
}

void close_native(Native s) { closesocket(s); }
#else
using Native = int;
constexpr Native kBad = -1;
bool started() { return true; }
std::string last_error() { return std::strerror(errno); }
void close_native(Native s) { close(s); }
#endif

Native native(Socket s) { return static_cast<Native>(s); }
Socket wrap(Native s) { return s == kBad ? kNoSocket : static_cast<Socket>(s); }

sockaddr_in loopback(int port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Sends each write at once. The link carries short lines, one write each, and a side often
// writes several in a row before it reads (the records of an answer): with Nagle's
// algorithm, the second waited for the first one's acknowledgement, which the other side
// delays by some 40 ms.
void send_at_once(Native s) {
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
}

}  // namespace

Socket listen_loopback(int port, std::string *error) {
  if (!started()) {
    *error = "the network cannot be used";
    return kNoSocket;
  }
  Native s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == kBad) {
    *error = last_error();
    return kNoSocket;
  }
#ifndef _WIN32
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
  sockaddr_in address = loopback(port);
  if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(s, 4) != 0) {
    *error = last_error();
    close_native(s);
    return kNoSocket;
  }
  return wrap(s);
}

int local_port(Socket s) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  socklen_t size = sizeof address;
  if (s == kNoSocket || getsockname(native(s), reinterpret_cast<sockaddr *>(&address), &size) != 0)
    return 0;
  return ntohs(address.sin_port);
}

Socket accept_one(Socket listener) {
  if (listener == kNoSocket) return kNoSocket;
  Native s = accept(native(listener), nullptr, nullptr);
  if (s != kBad) send_at_once(s);
  return wrap(s);
}

Socket connect_loopback(int port, std::string *error) {
  if (!started()) {
    *error = "the network cannot be used";
    return kNoSocket;
  }
  Native s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == kBad) {
    *error = last_error();
    return kNoSocket;
  }
  sockaddr_in address = loopback(port);
  if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    *error = last_error();
    close_native(s);
    return kNoSocket;
  }
  send_at_once(s);
  return wrap(s);
}

bool send_all(Socket s, const std::string &text) {
  std::size_t done = 0;
  while (s != kNoSocket && done < text.size()) {
#ifdef _WIN32
    int n = send(native(s), text.data() + done, static_cast<int>(text.size() - done), 0);
#else
    ssize_t n = send(native(s), text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return s != kNoSocket;
}

std::size_t receive(Socket s, char *buffer, std::size_t size) {
  if (s == kNoSocket) return 0;
  for (;;) {
#ifdef _WIN32
    int n = recv(native(s), buffer, static_cast<int>(size), 0);
#else
    ssize_t n = recv(native(s), buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
#endif
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

bool readable_within(Socket s, int milliseconds) {
  if (s == kNoSocket) return true;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(native(s), &readable);
  timeval wait = {milliseconds / 1000, (milliseconds % 1000) * 1000};
  return select(static_cast<int>(native(s)) + 1, &readable, nullptr, nullptr, &wait) != 0;
}

std::size_t receive_ready(Socket s, char *buffer, std::size_t size) {
  if (s == kNoSocket || !readable_within(s, 0)) return 0;
  return receive(s, buffer, size);
}

void shut(Socket s) {
#ifdef _WIN32
  if (s != kNoSocket) shutdown(native(s), SD_BOTH);
#else
  if (s != kNoSocket) shutdown(native(s), SHUT_RDWR);
#endif
}

void close_socket(Socket s) {
  if (s != kNoSocket) close_native(native(s));
}

}  // namespace qv::net
