#include "serve/qvserve.h"

#include <cstdlib>
#include <random>
#include <string>

#include "host/args.h"
#include "host/sds.h"
#include "serve/socket.h"

namespace qv {

const char kQvlistenWrongArgs[] = "wrong args. in call to QVLISTEN";
const char kQvsendWrongArgs[] = "wrong args. in call to QVSEND";
const char kLinkSymbol[] = "qv:link";
const char kLineSymbol[] = "qv:received";
const char kPauseSymbol[] = "qv:pause";

namespace {

const int kDefaultPort = 7726;

net::Socket link = net::kNoSocket;  // the editor's connection
std::string received;               // bytes of it not read as a line yet

void put_string(const char *symbol, const std::string &text) {
  sds_resbuf value{};
  value.type = SDS_TYPE_STRING;
  value.value.string = const_cast<char *>(text.c_str());
  sds_putsym(symbol, &value);
}

void forget_link() {
  net::close_socket(link);
  link = net::kNoSocket;
  received.clear();
}

// The next line of s (without "\r\n" or "\n"); false when the connection ends first.
bool read_line(net::Socket s, std::string *line) {
  std::size_t end;
  while ((end = received.find('\n')) == std::string::npos) {
    char buffer[4096];
    std::size_t n = net::receive(s, buffer, sizeof buffer);
    if (n == 0) return false;
    received.append(buffer, n);
  }
  *line = received.substr(0, end);
  received.erase(0, end + 1);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

std::string new_token() {
  std::random_device random;
  const char digits[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 16; ++i) token += digits[random() % 16];
  return token;
}

}  // namespace

int qvlisten() {
  const sds_resbuf *args = sds_getargs();
  int port = kDefaultPort;
  if (args != nullptr) {
    if (args->next != nullptr) {
      sds_fail(kQvlistenWrongArgs);
      return 0;
    }
    if (args->type == SDS_TYPE_SHORT) {
      port = args->value.integer;
    } else if (args->type == SDS_TYPE_STRING && args->value.string != nullptr) {
      port = std::atoi(args->value.string);
    } else {
      port = -1;
    }
    if ((port < 1024 && port != 0) || port > 65535) {
      sds_fail(kQvlistenWrongArgs);
      return 0;
    }
  }
  forget_link();
  std::string where = "127.0.0.1:" + std::to_string(port);
  std::string why;
  net::Socket listener = net::listen_loopback(port, &why);
  if (listener == net::kNoSocket) {
    std::string message = "qvlisten: cannot listen on " + where + ": " + why;
    sds_fail(message.c_str());
    return 0;
  }
  if (port == 0) where = "127.0.0.1:" + std::to_string(net::local_port(listener));
  std::string token = new_token();
  sds_printf("\nqvserve: waiting for the editor on %s, token %s\n", where.c_str(), token.c_str());
  for (;;) {
    net::Socket s = net::accept_one(listener);
    if (s == net::kNoSocket) break;
    std::string first;
    received.clear();
    if (read_line(s, &first) && first == token) {
      net::send_all(s, "ok\n");
      link = s;
      break;
    }
    net::send_all(s, "wrong token\n");
    net::close_socket(s);
  }
  net::close_socket(listener);
  if (link == net::kNoSocket) {
    sds_fail(("qvlisten: cannot listen on " + where + ": the connection failed").c_str());
    return 0;
  }
  put_string(kLinkSymbol, where);
  sds_retvoid();
  return 1;
}

int qvsend() {
  const char *text = single_string(sds_getargs());
  if (text == nullptr) {
    sds_fail(kQvsendWrongArgs);
    return 0;
  }
  if (link != net::kNoSocket) net::send_all(link, std::string(text) + "\n");
  sds_retvoid();
  return 1;
}

int qvrecv() {
  std::string line;
  if (link != net::kNoSocket && read_line(link, &line)) {
    put_string(kLineSymbol, line);
  } else {
    forget_link();
    sds_putsym(kLineSymbol, nullptr);
  }
  sds_retvoid();
  return 1;
}

}  // namespace qv

namespace qv {

int qvpoll() {
  if (link != net::kNoSocket) {
    char buffer[4096];
    std::size_t n;
    while ((n = net::receive_ready(link, buffer, sizeof buffer)) > 0) received.append(buffer, n);
    std::size_t at = received.compare(0, 6, "pause\n") == 0 ? 0 : received.find("\npause\n");
    if (at != std::string::npos) {
      received.erase(at == 0 ? 0 : at + 1, 6);
      put_string(kPauseSymbol, "pause");
    }
  }
  sds_retvoid();
  return 1;
}

}  // namespace qv
